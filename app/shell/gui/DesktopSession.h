#pragma once

#include "DAAppDelegate.h"
#include "DACookieBrowser.h"
#include "DAFileDispatcher.h"
#include "DAHomeTab.h"
#include "DASourcesTab.h"
#include "DesktopNotifier.h"
#include "FaviconLoader.h"
#include "FileImporters.h"
#include "HomeSummarySource.h"
#include "MainWindow.h"
#include "NotificationCenter.h"
#include "ProgramStoreWatcher.h"
#include "QtMainQueueDispatcher.h"
#include "QtUserInterface.h"
#include "SourcesPreferences.h"
#include "StartupNotices.h"
#include "StatusIcon.h"
#include "WindowTasks.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmoor {
class DAProgramRunner;
}

namespace quillmoor::cli {
class CliProgram;
}

namespace quillmoor::gui {

class PreferencesWindow;
class ScheduleView;

// Everything the window needs for one run, on a started program: the main
// queue in Qt's loop, the window's interface, the cookie browser and its
// screen, the window itself. Needs a QApplication.
class DesktopSession {
  public:
    // Opens an address in the default browser (the desktop's by default).
    using URLOpener = std::function<bool(const std::string&)>;
    // The program must be started and outlive the session; a notifier and an
    // opener may be given (tests record notifications and opened addresses).
    explicit DesktopSession(cli::CliProgram& program, std::unique_ptr<DesktopNotifier> notifier = nullptr,
                            URLOpener openURL = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Shows the window and reads the stores in the background; the screen
    // appears when they are read. Ending the session cancels the reading.
    void start();
    bool loaded() const { return loaded_; }
    // Opens files the desktop handed over, once the screen is loaded.
    void openHandedOverFiles(const std::vector<std::string>& files);

    MainWindow& window() { return *window_; }
    DASourcesTab& tab() { return *tab_; }
    DACookieBrowser& browser() { return *browser_; }
    QtUserInterface& userInterface() { return *ui_; }
    SourcesPreferences& sourcesPreferences() { return *sourcesPreferences_; }
    PreferencesWindow& preferences() { return *preferences_; }
    ScheduleView& scheduleView() { return *scheduleView_; }
    // The start's notices, once the window is shown.
    StartupNotices* startupNotices() const { return startupNotices_; }

    // The new cookies a changed-cookies notification carries.
    static std::vector<cookies::DAHTTPCookie> cookiesOf(const cookies::Notification& notification);

  private:
    void observeNewCookies();
    // Files opened from the File menu (or handed over by the desktop) are imported.
    void setUpFileOpening(MainWindow::Program& hooks);
    // The preferences window and the panels of export and import.
    void setUpPreferencesAndLists(MainWindow::Program& hooks);
    // File > Migrate: offered while the previous version's lists are there.
    void setUpMigration(MainWindow::Program& hooks);
    void addScheduleScreen();
    // The Home screen: the home page and its bridge into the program.
    void addHomeScreen();
    void exportLists();
    void importLists(const std::function<void(const QString&)>& open);
    void openWaitingFiles();

    cli::CliProgram& program_;
    URLOpener openURL_;
    QtMainQueueDispatcher dispatcher_;
    // Work handed to other threads; ended first when the session goes.
    std::unique_ptr<WindowTasks> tasks_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<QtUserInterface> ui_;
    std::unique_ptr<StatusIcon> statusIcon_;
    std::unique_ptr<DAAppDelegate> delegate_;
    std::unique_ptr<DACookieBrowser> browser_;
    std::unique_ptr<DASourcesTab> tab_;
    std::unique_ptr<cli::FileImporters> importers_;
    std::unique_ptr<DAFileDispatcher> fileDispatcher_;
    std::unique_ptr<DAProgramRunner> programRunner_;
    std::unique_ptr<DAHomeTab> homeTab_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<PreferencesWindow> preferences_;
    ScheduleView* scheduleView_ = nullptr;
    StartupNotices* startupNotices_ = nullptr;
    HomeSummarySource* homeSummary_ = nullptr;
    ProgramStoreWatcher* storeWatcher_ = nullptr;
    bool storeChangedWhileBusy_ = false;
    std::unique_ptr<FaviconLoader> favicons_;
    std::unique_ptr<SourcesPreferences> sourcesPreferences_;
    cookies::NotificationCenter::Token newCookies_ = 0;
    // The reading of the stores, cancelled when the session ends first.
    WindowTasks::Task loading_;
    // Whether the screen's controller was loaded (on the loading worker).
    std::shared_ptr<std::atomic<bool>> controllerLoaded_ = std::make_shared<std::atomic<bool>>(false);
    bool loaded_ = false;
    // Handed-over files waiting for the screen.
    std::vector<std::string> waitingFiles_;
    bool migrationAvailable_ = false;
};

} // namespace quillmoor::gui
