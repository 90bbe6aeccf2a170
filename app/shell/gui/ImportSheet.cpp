/*
 * Builds the import sheet from the options that DAImportSheet derives for a file's contents and a
 * preset, with one check box per option, and turns the ticks back into options through
 * DAImportSheet::chosen. The boxes sit in boxes_ in the same order as options_, and chosen() pairs
 * them by index. ask() runs the sheet in place on the application's thread; on any other thread it
 * hands the sheet to the window thread through WindowTasks and waits for the answer.
 */
#include "ImportSheet.h"

#include "DATranslation.h"
#include "WindowTasks.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {
QString ts(const std::string& text) {
    return QString::fromStdString(quillmoor::tr(text));
}
} // namespace

ImportSheet::ImportSheet(const DAInterchangeContents& contents, const DAImportOptions& preset,
                         QWidget* parent)
    : QDialog(parent), options_(DAImportSheet::options(contents, preset)) {
    setWindowTitle(ts("Import"));
    // Window-modal: it blocks only the window it belongs to, not the program's other windows.
    setWindowModality(Qt::WindowModal);
    auto* message = new QLabel(ts("Import data to Quillmoor"));
    auto font = message->font();
    font.setBold(true);
    message->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(new QLabel(ts("Choose the components you'd like to import:")));
    // A disabled option still gets its greyed box, so boxes_ keeps one entry for each option.
    for (const auto& option : options_) {
        auto* box = new QCheckBox(QString::fromStdString(option.title));
        box->setEnabled(option.enabled);
        box->setChecked(option.ticked);
        auto* description = new QLabel(QString::fromStdString(option.description));
        description->setWordWrap(true);
        description->setEnabled(option.enabled);
        // The check mark's width plus 6 pixels sets the description under the box's text rather
        // than under its mark.
        description->setIndent(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6);
        box->setAccessibleDescription(description->text());
        layout->addWidget(box);
        layout->addWidget(description);
        boxes_.push_back(box);
    }
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(ts("Import"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(ts("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(460);
}

DAImportOptions ImportSheet::chosen() const {
    // Works on a copy, so the sheet's own options keep their first ticks; only the answer carries
    // the boxes' state.
    auto options = options_;
    for (std::size_t index = 0; index < options.size(); ++index) {
        options[index].ticked = boxes_[index]->isChecked();
    }
    return DAImportSheet::chosen(options);
}

std::optional<DAImportOptions> ImportSheet::ask(QWidget* window, const DAInterchangeContents& contents,
                                                const DAImportOptions& preset) {
    using Answer = std::optional<DAImportOptions>;
    // On the application's thread the sheet can run its own event loop with exec() and answer at
    // once.
    if (QThread::currentThread() == qApp->thread()) {
        ImportSheet sheet(contents, preset, window);
        return sheet.exec() == QDialog::Accepted ? Answer(sheet.chosen()) : std::nullopt;
    }
    // The importer's worker waits for the choice; the window thread shows the
    // sheet and goes on.
    return WindowTasks::askWindowThread<Answer>(
        window != nullptr ? static_cast<QObject*>(window) : qApp,
        [window, contents, preset](std::function<void(Answer)> reply) {
            // Made on the heap and deleted on close, because this lambda returns before any choice
            // is made; open() shows it without blocking.
            auto* sheet = new ImportSheet(contents, preset, window);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(sheet, &QDialog::finished, sheet, [sheet, reply](int result) {
                reply(result == QDialog::Accepted ? Answer(sheet->chosen()) : std::nullopt);
            });
            // The destroyed signal also answers nothing, so the waiting thread is not left without
            // a reply once the sheet is gone.
            QObject::connect(sheet, &QObject::destroyed, [reply] { reply(std::nullopt); });
            sheet->open();
        },
        std::nullopt);
}

} // namespace quillmoor::gui
