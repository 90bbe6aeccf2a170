/*
 * Builds the export save dialog on Qt's own file dialog and adds an accessory row with the "Save
 * As" choice, the Windows box and an explanation. windowsCompatible() and chosenFile() read the
 * box and the dialog's selection.
 */
#include "ExportPanel.h"

#include "Texts.h"

#include "DAInterchangeExporter.h"
#include "DATranslation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmoor::gui {

ExportPanel::ExportPanel(const std::filesystem::path& documents, bool windowsCompatible, QWidget* parent)
    : QFileDialog(parent), saveAs_(new QComboBox),
      windows_(new QCheckBox(ts("Microsoft Windows compatible"))) {
    setWindowTitle(ts("Export"));
    // Window-modal: it blocks its parent window only, not the whole application.
    setWindowModality(Qt::WindowModal);
    // The accessory needs Qt's own panel.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    const QString extension = QString::fromLatin1(DAInterchangeExporter::kFileExtension);
    setNameFilter(ts("Quillmoor Interchange File") + QStringLiteral(" (*.") + extension +
                  QStringLiteral(")"));
    setDefaultSuffix(extension);
    setDirectory(QString::fromStdString(documents.string()));
    // The proposed name already carries the extension, so accepting it unchanged saves an
    // interchange file.
    selectFile(ts("Quillmoor Backup") + QStringLiteral(".") + extension);

    saveAs_->setAccessibleName(ts("Save As"));
    saveAs_->addItem(ts("Quillmoor Interchange File"), extension);
    windows_->setChecked(windowsCompatible);
    auto* explanation = new QLabel(
        ts("Quillmoor for Windows reads files in this form; they hold your keeplist and blacklist only."));
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);

    auto* accessory = new QWidget;
    auto* rows = new QVBoxLayout(accessory);
    rows->setContentsMargins(0, 6, 0, 0);
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(ts("Save As:")));
    line->addWidget(saveAs_);
    line->addSpacing(12);
    line->addWidget(windows_);
    line->addStretch(1);
    rows->addLayout(line);
    rows->addWidget(explanation);
    // The accessory goes in a new last row spanning every column of the dialog's grid layout.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

bool ExportPanel::windowsCompatible() const {
    return windows_->isChecked();
}

std::filesystem::path ExportPanel::chosenFile() const {
    const auto files = selectedFiles();
    // No selection gives an empty path.
    if (files.isEmpty()) {
        return {};
    }
    std::filesystem::path file = files.front().toStdString();
    // Example: "backup" becomes "backup." plus the interchange extension, while a name with any
    // extension, such as "backup.txt", is kept as it is.
    if (file.extension().empty()) {
        file += std::string(".") + DAInterchangeExporter::kFileExtension;
    }
    return file;
}

} // namespace quillmoor::gui
