/*
 * Runs its own Qt application to tell the user that the program's own store is damaged. It offers
 * three answers: restore the last good copy (only when one exists), start afresh, or quit. A
 * successful recovery replaces the process with a new run of the same executable and arguments.
 * Every other outcome returns 1.
 */
#include "DamagedStoreDialog.h"

#include "DAProgramStoreRecovery.h"
#include "DATranslation.h"
#include "DesktopWindow.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The reason names files and carries what the database said: plain text.
void sayNotRecovered(const std::string& error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmoor"),
                    qs(trf("The data could not be recovered: {}", error)));
    showTextsPlain(box);
    box.exec();
}

} // namespace

int askAboutDamagedStore(const std::filesystem::path& dataFolder, const std::string& reason, int argc,
                         char** argv) {
    prepareApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    DAProgramStoreRecovery recovery(dataFolder);

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmoor"),
                    qs(tr("Quillmoor's own data (keeplist, blacklist, rules, trash) is damaged.")));
    box.setInformativeText(
        qs(trf("{}\n\nNothing was changed, and nothing will be cleaned until you decide. The damaged file is "
               "kept beside either way.",
               reason)));
    showTextsPlain(box);
    QPushButton* restore = nullptr;
    if (recovery.lastGoodCopyDate()) {
        restore = box.addButton(qs(tr("Restore Last Good Copy")), QMessageBox::AcceptRole);
    }
    QPushButton* afresh = box.addButton(qs(tr("Start Afresh")), QMessageBox::DestructiveRole);
    QPushButton* quit = box.addButton(qs(tr("Quit")), QMessageBox::RejectRole);
    // Enter picks restoring when it is offered and quitting otherwise. Escape or closing the box
    // counts as quitting.
    box.setDefaultButton(restore != nullptr ? restore : quit);
    box.setEscapeButton(quit);
    box.exec();

    std::string error;
    if (restore != nullptr && box.clickedButton() == restore) {
        if (!recovery.restoreLastGoodCopy(&error)) {
            sayNotRecovered(error);
            return 1;
        }
    } else if (box.clickedButton() == afresh) {
        if (!recovery.startAfresh(&error)) {
            sayNotRecovered(error);
            return 1;
        }
    } else {
        // Quit, or any answer other than the two recoveries, exits with 1 and changes nothing.
        return 1;
    }
    // The program starts again on the recovered store.
    ::execv("/proc/self/exe", argv);
    return 1;
}

} // namespace quillmoor::gui
