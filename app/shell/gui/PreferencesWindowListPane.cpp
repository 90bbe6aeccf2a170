/*
 * Builds the Keeplist or Blacklist pane as Qt widgets over a DAListPane, which holds the rows and
 * does the adding and removing. The widgets only show its rows and pass on typed text and the
 * selected row. Each change the DAListPane accepts is followed by showRows, which rebuilds the
 * whole list from its rows. The list widget therefore keeps the DAListPane's order, and a list row
 * index is the index handed to remove.
 */
#include "PreferencesWindowListPane.h"

#include "DACookieList.h"
#include "DATranslation.h"
#include "Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

ListPane::ListPane(UserInterface& ui, cookies::UserDefaults& defaults,
                   std::shared_ptr<DAApplicationStore> store, int status, QWidget* parent)
    : QWidget(parent), pane_(ui, defaults, std::move(store), status), list_(new QListWidget),
      field_(new QLineEdit), add_(new QPushButton(qs(quillmoor::tr("Add")))),
      remove_(new QPushButton(qs(quillmoor::tr("Remove")))) {
    // The status picks the explanation: any status other than the keeplist's gets the
    // always-removed text.
    const bool keeplist = status == DACookieList::kKeeplist;
    auto* explanation =
        new QLabel(qs(keeplist ? quillmoor::tr("Cookies of these domains are never removed.")
                               : quillmoor::tr("Cookies of these domains are always removed.")));
    explanation->setWordWrap(true);
    list_->setAccessibleName(qs(quillmoor::tr(pane_.label())));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    field_->setPlaceholderText(qs(quillmoor::tr("example.com, example.org")));
    field_->setAccessibleName(qs(quillmoor::tr("Domains to add")));
    // Both buttons start disabled: Add until the field holds more than whitespace, Remove until a
    // row is current.
    add_->setEnabled(false);
    remove_->setEnabled(false);

    auto* adding = new QHBoxLayout;
    adding->addWidget(field_, 1);
    adding->addWidget(add_);
    adding->addWidget(remove_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(list_, 1);
    layout->addLayout(adding);

    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { add_->setEnabled(!text.trimmed().isEmpty()); });
    connect(field_, &QLineEdit::returnPressed, this, &ListPane::addTyped);
    connect(add_, &QPushButton::clicked, this, &ListPane::addTyped);
    connect(remove_, &QPushButton::clicked, this, &ListPane::removeSelected);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { remove_->setEnabled(row >= 0); });
}

void ListPane::reload() {
    pane_.load();
    showRows();
}

void ListPane::showRows() {
    list_->clear();
    for (const auto& row : pane_.rows()) {
        QPixmap icon;
        if (row.showsPlaceholder() ||
            !icon.loadFromData(row.favicon->data(), static_cast<uint>(row.favicon->size()))) {
            list_->addItem(new QListWidgetItem(Icons::named(DAListObject::kPlaceholderImage), qs(row.URL)));
        } else {
            list_->addItem(new QListWidgetItem(QIcon(icon), qs(row.URL)));
        }
    }
    // Clearing the list leaves no row current, so Remove is disabled again until one is chosen.
    remove_->setEnabled(false);
}

void ListPane::addTyped() {
    // On an empty result the field keeps its text so the user can correct it; otherwise the field
    // is emptied and the rows redrawn.
    if (!pane_.add(field_->text().toStdString()).empty()) {
        field_->clear();
        showRows();
    }
}

void ListPane::removeSelected() {
    const int row = list_->currentRow();
    // The current row is -1 when none is selected; that case and a removal the pane refuses leave
    // the rows as they are.
    if (row >= 0 && pane_.remove(static_cast<std::size_t>(row))) {
        showRows();
    }
}

} // namespace quillmoor::gui
