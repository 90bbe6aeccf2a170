#include "DesktopSession.h"

#include "CliProgram.h"
#include "DACookieFilterConstants.h"
#include "Icons.h"
#include "KQueueFileWatcher.h"
#include "Relaunch.h"
#include "SourcesView.h"
#include "ToolbarScreens.h"
#include "UserDefaults.h"

#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace quillmoor::gui {

DesktopSession::DesktopSession(cli::CliProgram& program, std::unique_ptr<DesktopNotifier> notifier)
    : program_(program), notifier_(notifier ? std::move(notifier) : std::make_unique<DesktopNotifier>()),
      ui_(std::make_unique<QtUserInterface>(*notifier_)), statusIcon_(std::make_unique<StatusIcon>()) {
    Icons::useDesktopTheme();
    auto& defaults = cookies::UserDefaults::standard();
    ui_->setStatusIcon(statusIcon_.get());
    delegate_ = std::make_unique<DAAppDelegate>(*ui_, defaults, cookies::Environment::current());
    browser_ = program_.makeCookieBrowser(ui_.get());
    tab_ = std::make_unique<DASourcesTab>(*browser_);
    auto& filter = program_.filter();
    ui_->setCancelHandler([&filter] { filter.cancel(); });

    MainWindow::Program hooks;
    hooks.mayQuit = [this] { return delegate_->quitQuillmoor(program_.store(), true); };
    hooks.definitionsUpdateRequired = [] { return false; };
    hooks.definitionsVersion = [&filter] { return filter.filterVersion().value_or(""); };
    setUpFileOpening(hooks);
    window_ = std::make_unique<MainWindow>(*tab_, defaults, std::move(hooks));
    addMaintainAndStatisticsScreens(*window_, *ui_, program_);
    ui_->setWindow(window_.get());
    auto* window = window_.get();
    ui_->setStatusHandler([window](const QString& status) {
        if (!status.isEmpty()) {
            window->statusBar()->showMessage(status, 3000);
        }
    });
    QObject::connect(statusIcon_.get(), &StatusIcon::activated, window, [window] {
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
    observeNewCookies();
}

DesktopSession::~DesktopSession() {
    program_.filter().setShouldMonitorDatabaseActivity(false);
    // A window closed while the stores are read waits for the reading to end.
    if (loader_ != nullptr) {
        loader_->wait();
        delete loader_;
    }
    cookies::NotificationCenter::defaultCenter().removeObserver(newCookies_);
    if (loaded_) {
        tab_->unloadController();
    }
    ui_->setWindow(nullptr);
    window_.reset();
}

void DesktopSession::setUpFileOpening(MainWindow::Program& hooks) {
    importers_ = std::make_unique<cli::FileImporters>(*ui_, DACookieInsertion::throughBrowser(*browser_),
                                                      program_.store());
    // Imported cookies are read by the next start.
    importers_->interchange().setRelaunch([] { relaunchProgram(); });
    importers_->registerWithDispatcher([this](const DAImportResult&) {
        if (loaded_) {
            window_->sourcesView()->reloadAll();
        }
    });
    fileDispatcher_ = std::make_unique<DAFileDispatcher>(*ui_);
    hooks.openFile = [this](const QString& path) { fileDispatcher_->openFile(path.toStdString()); };
}

void DesktopSession::observeNewCookies() {
    auto& filter = program_.filter();
    newCookies_ = cookies::NotificationCenter::defaultCenter().addObserver(
        cookies::DACookieFilterCookiesChangedNotification, &filter,
        cookies::NotificationCenter::Delivery::MainQueue, [this](const cookies::Notification& notification) {
            if (!loaded_) {
                return;
            }
            tab_->cookiesDidChange(cookiesOf(notification));
            window_->sourcesView()->reloadTable();
        });
}

std::vector<cookies::DAHTTPCookie> DesktopSession::cookiesOf(const cookies::Notification& notification) {
    // The filter sends the new cookies as their property dictionaries.
    std::vector<cookies::DAHTTPCookie> cookies;
    if (const auto* list = notification.userInfo["kCookies"].asArray()) {
        for (const auto& entry : *list) {
            if (const auto* properties = entry.asDictionary()) {
                if (auto cookie = cookies::DAHTTPCookie::cookieWithProperties(*properties)) {
                    cookies.push_back(std::move(*cookie));
                }
            }
        }
    }
    return cookies;
}

void DesktopSession::start() {
    window_->show();
    delegate_->setMainWindowVisible(true);
    // The stores are read off the window's thread; the screen appears after.
    auto* browser = browser_.get();
    // Grouping, rules and search counts over a heavy profile take long too:
    // the screen is prepared on the same thread, and the window does not touch
    // it until it is done.
    auto* tab = tab_.get();
    loader_ = QThread::create([browser, tab] {
        browser->load();
        tab->loadController();
    });
    QObject::connect(loader_, &QThread::finished, window_.get(), [this] {
        loader_->deleteLater();
        loader_ = nullptr;
        loaded_ = true;
        window_->screenLoaded();
        // From now on the browsers' writes to their stores are noticed.
        program_.filter().startMonitoring(cookies::KQueueFileWatcher::sharedFileWatcher());
        // Half a second later, the warnings about outdated or unsafe browsers.
        QTimer::singleShot(500, window_.get(),
                           [this] { delegate_->checkWebBrowserVersions(program_.filter()); });
    });
    loader_->start();
}

} // namespace quillmoor::gui
