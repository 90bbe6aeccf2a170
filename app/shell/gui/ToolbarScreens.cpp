/*
 * Builds the Maintain and Statistics views and registers them with the main window as screens.
 * When a screen is shown, its view refreshes. Maintain gets a factory that creates its workflow
 * from the program's filter. Its controller and a route for named actions are also given to the
 * window. Statistics gets a set of lambdas over the filter, store and cookie browser. The
 * statistics workflow calls these lambdas for its figures.
 */
#include "ToolbarScreens.h"

#include "CliProgram.h"
#include "DACookieBrowser.h"
#include "DAMaintainTab.h"
#include "DAStatisticsTab.h"
#include "MainWindow.h"
#include "MaintainView.h"
#include "QtUserInterface.h"
#include "StatisticsView.h"
#include "UserDefaults.h"

#include <QSysInfo>

namespace quillmoor::gui {

namespace {

void addMaintainScreen(MainWindow& window, QtUserInterface& ui, cookies::DACookieFilter& filter) {
    // The factory captures ui and filter by reference, so both must outlive the view and each
    // controller it creates.
    auto* maintain = new MaintainView([&ui, &filter] {
        return std::make_unique<DAMaintainTab>(ui, cookies::UserDefaults::standard(),
                                               cookies::DAMaintenanceController::Options::forFilter(filter));
    });
    MainWindow::Screen screen;
    screen.view = maintain;
    screen.shown = [maintain] { maintain->refresh(); };
    window.addScreen(QStringLiteral("Maintain"), std::move(screen));
    // Actions the window names for this screen are passed on to the view's perform.
    window.setScreenController(QStringLiteral("Maintain"), &maintain->controller(),
                               [maintain](const std::string& action) { maintain->perform(action); });
}

void addStatisticsScreen(MainWindow& window, cli::CliProgram& program, const DACookieBrowser& browser) {
    auto& filter = program.filter();
    DAStatisticsTab::Sources sources;
    sources.store = program.store();
    // Each figure is a lambda, read when the statistics workflow calls it, so it reflects the
    // filter at that moment rather than at screen creation.
    sources.globalDeletionCount = [&filter] { return filter.globalDeletionCount(); };
    // The loaded groups hold every cookie: no store is read again.
    sources.cookieCount = [&browser] {
        std::size_t count = 0;
        for (const auto& group : browser.groups()) {
            count += group->cookies().size();
        }
        return count;
    };
    sources.totalSpaceFreed = [&filter] {
        // A new maintenance controller is built from the filter's options on each call, only to
        // read its total.
        return cookies::DAMaintenanceController(cookies::DAMaintenanceController::Options::forFilter(filter))
            .totalSpaceFreed();
    };
    sources.modules = [&filter] { return filter.currentBrowserInstances(); };
    // The host name is read once, when the screen is created.
    sources.computerName = QSysInfo::machineHostName().toStdString();
    auto* statistics = new StatisticsView(std::make_unique<DAStatisticsTab>(std::move(sources)));
    MainWindow::Screen screen;
    screen.view = statistics;
    screen.shown = [statistics] { statistics->refresh(); };
    window.addScreen(QStringLiteral("Statistics"), std::move(screen));
}

} // namespace

void addMaintainAndStatisticsScreens(MainWindow& window, QtUserInterface& ui, cli::CliProgram& program,
                                     const DACookieBrowser& browser) {
    addMaintainScreen(window, ui, program.filter());
    addStatisticsScreen(window, program, browser);
}

} // namespace quillmoor::gui
