#pragma once

namespace quillmoor::cli {
class CliProgram;
}

namespace quillmoor::gui {

class MainWindow;
class QtUserInterface;

// Creates the Maintain and Statistics screens over the program's workflows
// and adds them to the window's toolbar (the window owns them).
void addMaintainAndStatisticsScreens(MainWindow& window, QtUserInterface& ui, cli::CliProgram& program);

} // namespace quillmoor::gui
