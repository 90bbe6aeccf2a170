/*
 * Prepares and creates the Qt application, then runs one desktop session in Qt's event loop until
 * it ends, returning the loop's exit status.
 */
#include "DesktopWindow.h"

#include "DesktopSession.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

#include <unistd.h>

namespace quillmoor::gui {

void prepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
}

int runDesktopWindow(cli::CliProgram& program, int argc, char** argv, const std::vector<std::string>& files) {
    prepareApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    DesktopSession session(program);
    session.start();
    // Called after start(): the session holds these files until its screen has loaded, and only
    // then opens them.
    session.openHandedOverFiles(files);
    return QApplication::exec();
}

} // namespace quillmoor::gui
