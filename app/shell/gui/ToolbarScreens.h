#pragma once

namespace quillmoor {
class DACookieBrowser;
}

namespace quillmoor::cli {
class CliProgram;
}

namespace quillmoor::gui {

class MainWindow;
class QtUserInterface;

// Creates the Maintain and Statistics screens over the program's workflows
// and adds them to the window's toolbar (the window owns them). The cookie
// browser counts the cookies the statistics show.
void addMaintainAndStatisticsScreens(MainWindow& window, QtUserInterface& ui, cli::CliProgram& program,
                                     const DACookieBrowser& browser);

} // namespace quillmoor::gui
