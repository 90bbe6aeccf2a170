#pragma once

#include <string>
#include <vector>

namespace quillmoor::cli {
class CliProgram;
}

namespace quillmoor::gui {

// What must be set before the QApplication is made: the web view's shared
// graphics contexts, and its sandbox off for the administrator (Chromium
// refuses to start as root with it; other users keep it).
void prepareApplication();

// Opens the main window on a started program and runs until it is closed;
// answers the exit status. Files handed over by the desktop are opened once
// the window shows. Needs a display (or Qt's offscreen platform).
int runDesktopWindow(cli::CliProgram& program, int argc, char** argv,
                     const std::vector<std::string>& files = {});

} // namespace quillmoor::gui
