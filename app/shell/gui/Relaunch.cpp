#include "Relaunch.h"

#include <QApplication>
#include <QProcess>

namespace quillmoor::gui {

void relaunchProgram() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
}

} // namespace quillmoor::gui
