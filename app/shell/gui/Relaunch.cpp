/*
 * Keeps the files handed over at start in a function-local static list; a relaunch starts a
 * detached copy of the program with its arguments minus those files, then quits this one.
 * removeOne drops one equal argument per file.
 */
#include "Relaunch.h"

#include <QApplication>
#include <QProcess>

namespace quillmoor::gui {

namespace {

QStringList& openedFiles() {
    static QStringList files;
    return files;
}

} // namespace

void setOpenedFileArguments(const QStringList& files) {
    openedFiles() = files;
}

void relaunchProgram() {
    QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const auto& file : openedFiles()) {
        arguments.removeOne(file);
    }
    QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    QCoreApplication::quit();
}

} // namespace quillmoor::gui
