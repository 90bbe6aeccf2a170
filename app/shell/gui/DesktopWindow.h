#pragma once

namespace quillmoor::cli {
class CliProgram;
}

namespace quillmoor::gui {

// Opens the main window on a started program and runs until it is closed;
// answers the exit status. Needs a display (or Qt's offscreen platform).
int runDesktopWindow(cli::CliProgram& program, int argc, char** argv);

} // namespace quillmoor::gui
