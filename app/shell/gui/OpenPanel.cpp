#include "OpenPanel.h"

#include <QFileInfo>

namespace quillmoor::gui {

OpenPanel::OpenPanel(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
    : QFileDialog(parent, title, folder, filter) {
    // The desktop's own panel cannot take a folder bundle as a file.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setAttribute(Qt::WA_DeleteOnClose);
}

OpenPanel* OpenPanel::choose(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, std::function<void(const QString&)> chosen) {
    auto* panel = new OpenPanel(parent, title, folder, filter);
    QObject::connect(panel, &QDialog::accepted, panel, [panel, chosen = std::move(chosen)] {
        if (!panel->chosenPath().isEmpty() && chosen) {
            chosen(panel->chosenPath());
        }
    });
    panel->open();
    return panel;
}

void OpenPanel::accept() {
    const auto files = selectedFiles();
    if (files.size() == 1) {
        const QFileInfo picked(files.front());
        if (picked.isDir() && picked.suffix() == QStringLiteral("qmplugin")) {
            // A bundle is the choice itself.
            chosen_ = picked.absoluteFilePath();
            QDialog::accept();
            return;
        }
        if (picked.isFile()) {
            chosen_ = picked.absoluteFilePath();
        }
    }
    // A folder is entered, a file taken, as the panel does.
    QFileDialog::accept();
}

} // namespace quillmoor::gui
