#include "ToolbarScreens.h"

#include "CliProgram.h"
#include "DAMaintainTab.h"
#include "MainWindow.h"
#include "MaintainView.h"
#include "QtUserInterface.h"
#include "UserDefaults.h"

namespace quillmoor::gui {

void addMaintainAndStatisticsScreens(MainWindow& window, QtUserInterface& ui, cli::CliProgram& program) {
    auto& filter = program.filter();
    auto* maintain = new MaintainView([&ui, &filter] {
        return std::make_unique<DAMaintainTab>(ui, cookies::UserDefaults::standard(),
                                               cookies::DAMaintenanceController::Options::forFilter(filter));
    });
    window.addScreen(QStringLiteral("Maintain"), {maintain, [maintain] { maintain->refresh(); }});
}

} // namespace quillmoor::gui
