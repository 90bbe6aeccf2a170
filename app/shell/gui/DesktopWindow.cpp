#include "DesktopWindow.h"

#include "DesktopSession.h"

#include <QApplication>
#include <QIcon>

namespace quillmoor::gui {

int runDesktopWindow(cli::CliProgram& program, int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    DesktopSession session(program);
    session.start();
    return QApplication::exec();
}

} // namespace quillmoor::gui
