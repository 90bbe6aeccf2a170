#include "DesktopSession.h"

#include "Bundle.h"
#include "CliProgram.h"
#include "DACookieFilterConstants.h"
#include "DADataKey.h"
#include "DAHomeSummary.h"
#include "DAInterchangeExporter.h"
#include "DAMigration.h"
#include "DAProgramRunner.h"
#include "DATranslation.h"
#include "ExportPanel.h"
#include "HomeView.h"
#include "Icons.h"
#include "ImportSheet.h"
#include "KQueueFileWatcher.h"
#include "ModalAlert.h"
#include "OpenPanel.h"
#include "PreferencesWindow.h"
#include "Relaunch.h"
#include "ScheduleView.h"
#include "SourcesView.h"
#include "ToolbarScreens.h"
#include "UserDefaults.h"

#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace quillmoor::gui {

DesktopSession::DesktopSession(cli::CliProgram& program, std::unique_ptr<DesktopNotifier> notifier,
                               URLOpener openURL)
    : program_(program), openURL_(std::move(openURL)), tasks_(std::make_unique<WindowTasks>()),
      notifier_(notifier ? std::move(notifier) : std::make_unique<DesktopNotifier>()),
      ui_(std::make_unique<QtUserInterface>(*notifier_)), statusIcon_(std::make_unique<StatusIcon>()) {
    Icons::useDesktopTheme();
    auto& defaults = cookies::UserDefaults::standard();
    ui_->setStatusIcon(statusIcon_.get());
    // The library's alerts (an invalid plug-in, a store that cannot be read)
    // are the window's to show.
    cookies::ModalAlert::setPresenter(
        [ui = ui_.get()](const cookies::ModalAlert& alert) { return ui->presentAlert(alert); });
    delegate_ = std::make_unique<DAAppDelegate>(*ui_, defaults, cookies::Environment::current());
    // The low-battery warning is the window's from now on.
    if (auto* power = program_.appDelegate().powerStatus()) {
        power->setDelegate(delegate_.get());
    }
    browser_ = program_.makeCookieBrowser(ui_.get());
    tab_ = std::make_unique<DASourcesTab>(*browser_);
    auto& filter = program_.filter();
    ui_->setCancelHandler([&filter] { filter.cancel(); });

    MainWindow::Program hooks;
    hooks.mayQuit = [this] { return delegate_->quitQuillmoor(program_.store(), true); };
    hooks.definitionsUpdateRequired = [] { return false; };
    hooks.definitionsVersion = [&filter] { return filter.filterVersion().value_or(""); };
    setUpFileOpening(hooks);
    setUpPreferencesAndLists(hooks);
    window_ = std::make_unique<MainWindow>(*tab_, defaults, std::move(hooks));
    addScheduleScreen();
    addHomeScreen();
    addMaintainAndStatisticsScreens(*window_, *ui_, program_, *browser_);
    ui_->setWindow(window_.get());
    // A data key made while the window is open (no keyring answers) is said
    // in the window, once the change that made it has returned.
    auto* ui = ui_.get();
    DADataKey::setKeyFileNotice([ui](const std::filesystem::path& file) {
        QMetaObject::invokeMethod(
            ui,
            [ui, where = file.string()] {
                ui->showMessage(
                    quillmoor::tr(
                        "Quillmoor keeps its data key in a file, because no desktop keyring is running."),
                    where, UserInterface::Style::Informational);
            },
            Qt::QueuedConnection);
    });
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
    sourcesPreferences_ = std::make_unique<SourcesPreferences>(
        *window_->sourcesView(), defaults, [this] { return loaded_ && !window_->sourcesView()->busy(); });
    favicons_ = std::make_unique<FaviconLoader>(*browser_, defaults, program_.store(),
                                                [window] { window->sourcesView()->groupsChanged(); });
    // New cookies are told through the program's notification path.
    tab_->setNotifier([this](const std::string& title, const std::string& message) {
        delegate_->showNotificationWithTitle(title, message);
    });
}

DesktopSession::~DesktopSession() {
    DADataKey::setKeyFileNotice(nullptr);
    if (auto* power = program_.appDelegate().powerStatus();
        power != nullptr && power->delegate() == delegate_.get()) {
        power->setDelegate(nullptr);
    }
    program_.filter().setShouldMonitorDatabaseActivity(false);
    // Work still running is cancelled (a load in progress stops between two
    // domains, a cleaning at its next cookie, questions take their cancel
    // choice) and ends before the objects it uses go. The window is gone by now.
    tasks_->cancelAll();
    program_.filter().cancel();
    tasks_->finishRunning([] { cookies::MainQueue::shared().drain(); });
    cookies::NotificationCenter::defaultCenter().removeObserver(newCookies_);
    if (controllerLoaded_->load()) {
        tab_->unloadController();
    }
    favicons_.reset();
    sourcesPreferences_.reset();
    cookies::ModalAlert::setPresenter(nullptr);
    ui_->setWindow(nullptr);
    preferences_.reset();
    window_.reset();
}

void DesktopSession::setUpFileOpening(MainWindow::Program& hooks) {
    importers_ = std::make_unique<cli::FileImporters>(
        *ui_, DACookieInsertion::recordedThroughBrowser(*browser_), program_.store());
    // Imported cookies are read by the next start.
    importers_->interchange().setRelaunch([] { relaunchProgram(); });
    importers_->registerWithDispatcher([this](const DAImportResult&) {
        if (loaded_) {
            window_->sourcesView()->groupsChanged();
        }
    });
    fileDispatcher_ = std::make_unique<DAFileDispatcher>(*ui_);
    hooks.openFile = [this](const QString& path) { fileDispatcher_->openFile(path.toStdString()); };
}

void DesktopSession::openHandedOverFiles(const std::vector<std::string>& files) {
    QStringList arguments;
    for (const auto& file : files) {
        arguments << QString::fromStdString(file);
    }
    setOpenedFileArguments(arguments);
    waitingFiles_.insert(waitingFiles_.end(), files.begin(), files.end());
    if (loaded_) {
        openWaitingFiles();
    }
}

void DesktopSession::openWaitingFiles() {
    const auto files = std::exchange(waitingFiles_, {});
    for (const auto& file : files) {
        fileDispatcher_->openFile(file);
    }
}

void DesktopSession::setUpPreferencesAndLists(MainWindow::Program& hooks) {
    programRunner_ = std::make_unique<DAProgramRunner>();
    PreferencesWindow::Dependencies dependencies;
    dependencies.ui = ui_.get();
    dependencies.defaults = &cookies::UserDefaults::standard();
    dependencies.store = program_.store();
    dependencies.filter = &program_.filter();
    dependencies.runner = programRunner_.get();
    preferences_ = std::make_unique<PreferencesWindow>(dependencies);
    hooks.showPreferences = [this] { preferences_->showPreferences(); };
    hooks.exportLists = [this] { exportLists(); };
    setUpMigration(hooks);
    hooks.importLists = [this, open = hooks.openFile] { importLists(open); };
    // The import's choice is a sheet of the window's own.
    importers_->interchange().setChooser(
        [this](const DAInterchangeContents& contents, const DAImportOptions& preset) {
            return ImportSheet::ask(window_.get(), contents, preset);
        });
}

void DesktopSession::setUpMigration(MainWindow::Program& hooks) {
    // Whether the previous version left its lists is known from the start
    // (one look at a file) and again after each migration.
    const auto canMigrate = [store = program_.store(), ui = ui_.get()] {
        return DAMigration(*ui, cookies::Environment::current(), store).canMigrate();
    };
    migrationAvailable_ = canMigrate();
    hooks.migrationAvailable = [this] { return migrationAvailable_; };
    hooks.migrate = [this, canMigrate] {
        // The question and the move run on a worker: the window never waits.
        migrationAvailable_ = false;
        tasks_->run(
            window_.get(),
            [store = program_.store(), ui = ui_.get()](const WindowTasks::Task&) {
                (void)DAMigration(*ui, cookies::Environment::current(), store).migrate();
            },
            [this, canMigrate] {
                migrationAvailable_ = canMigrate();
                if (loaded_) {
                    window_->sourcesView()->groupsChanged();
                }
            });
    };
}

void DesktopSession::addHomeScreen() {
    const auto page = cookies::Bundle::mainBundle().pathForResource("home", "html");
    homeTab_ = std::make_unique<DAHomeTab>(*ui_, cookies::UserDefaults::standard(),
                                           page.value_or(std::filesystem::path()), openURL_);
    HomeView::Actions actions;
    // Until the stores are read and the summary is counted (on a worker:
    // a heavy profile takes seconds) the page says so and asks again.
    const nlohmann::json waiting = {
        {"loading", true}, {"texts", {{"loading", tr("Reading the cookies of your web browsers ...")}}}};
    auto* browser = browser_.get();
    auto* filter = &program_.filter();
    homeSummary_ = new HomeSummarySource(
        *tasks_,
        [browser, filter, store = program_.store()] {
            return QString::fromStdString(
                DAHomeSummary::of(*browser, *filter, store, cookies::Date::now())
                    .json()
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        },
        QString::fromStdString(waiting.dump()), window_.get());
    actions.summary = [summary = homeSummary_] { return summary->current(); };
    actions.clean = [this] {
        window_->showScreen(QString::fromLatin1(MainWindow::kSourcesTab));
        window_->sourcesView()->clean();
    };
    actions.showScreen = [this](const QString& screen) { window_->showScreen(screen); };
    auto* view = new HomeView(*homeTab_, std::move(actions));
    auto* tab = homeTab_.get();
    window_->addScreen(QStringLiteral("Home"), {view, [tab, summary = homeSummary_] {
                                                    summary->invalidate();
                                                    tab->loadController();
                                                }});
    window_->setScreenController(QStringLiteral("Home"), tab, [view](const std::string& action) {
        if (action == "goBack:") {
            view->goBack();
        } else if (action == "goForward:") {
            view->goForward();
        } else if (action == "refresh:") {
            view->refresh();
        }
    });
}

void DesktopSession::addScheduleScreen() {
    scheduleView_ = new ScheduleView(*ui_, program_.store(), program_.launchAgents());
    auto* view = scheduleView_;
    window_->addScreen(QStringLiteral("Schedule"), {view, [view] { view->screenShown(); }});
}

void DesktopSession::exportLists() {
    const bool windowsFormat =
        DAInterchangeExporter(cookies::UserDefaults::standard(), program_.store()).prefersWindowsFormat();
    // Window-modal: the panel answers through its signal, and the window
    // (which owns it) goes on meanwhile.
    auto* panel =
        new ExportPanel(cookies::Environment::current().home() / "Documents", windowsFormat, window_.get());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QDialog::accepted, window_.get(), [this, panel] {
        if (panel->chosenFile().empty()) {
            return;
        }
        DAInterchangeExporter exporter(cookies::UserDefaults::standard(), program_.store());
        if (!exporter.exportToFile(panel->chosenFile(), panel->windowsCompatible(),
                                   program_.filter().allCookies())) {
            ui_->showMessage(quillmoor::tr("Your data could not be exported."),
                             quillmoor::trf("The file \"{}\" could not be written.",
                                            panel->chosenFile().filename().string()) +
                                 "\n" + exporter.lastError(),
                             UserInterface::Style::Critical);
        }
    });
    panel->open();
}

void DesktopSession::importLists(const std::function<void(const QString&)>& open) {
    QStringList patterns;
    for (const auto& extension : DAFileDispatcher::supportedExtensions()) {
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    }
    auto* window = window_.get();
    OpenPanel::choose(window, QString::fromStdString(quillmoor::tr("Import")),
                      QString::fromStdString(cookies::Environment::current().home().string()),
                      QString::fromStdString(quillmoor::tr("Quillmoor files")) + " (" + patterns.join(' ') +
                          ")",
                      [window, open](const QString& file) {
                          if (open) {
                              // As the Open command does, the file goes to the dispatcher a moment later.
                              QTimer::singleShot(500, window, [open, file] { open(file); });
                          }
                      });
}

void DesktopSession::observeNewCookies() {
    auto& filter = program_.filter();
    newCookies_ = cookies::NotificationCenter::defaultCenter().addObserver(
        cookies::DACookieFilterCookiesChangedNotification, &filter,
        cookies::NotificationCenter::Delivery::MainQueue, [this](const cookies::Notification& notification) {
            // While a change of the stores runs on a worker the screen is its.
            if (!loaded_ || window_->sourcesView()->busy()) {
                return;
            }
            tab_->cookiesDidChange(cookiesOf(notification));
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
    // The window opens on Home.
    window_->showScreen(QStringLiteral("Home"));
    window_->show();
    // What the start had to say is said in the window.
    startupNotices_ = new StartupNotices(window_.get(), program_.ui().takeHeldMessages());
    startupNotices_->show();
    delegate_->setMainWindowVisible(true);
    // The stores are read off the window's thread; the screen appears after.
    auto* browser = browser_.get();
    // Grouping, rules and search counts over a heavy profile take long too:
    // the screen is prepared on the same thread, and the window does not touch
    // it until it is done.
    auto* tab = tab_.get();
    auto* favicons = favicons_.get();
    auto controllerLoaded = controllerLoaded_;
    tab_->beginWorkerChange();
    loading_ = tasks_->run(
        window_.get(),
        [browser, tab, favicons, controllerLoaded](const WindowTasks::Task& task) {
            if (!browser->load([task] { return task.isCancelled(); }) || task.isCancelled()) {
                return;
            }
            favicons->putStoredFavicons();
            tab->loadController();
            controllerLoaded->store(true);
        },
        [this] {
            loaded_ = true;
            tab_->endWorkerChange();
            homeSummary_->setReady();
            window_->screenLoaded();
            favicons_->screenLoaded();
            openWaitingFiles();
            // From now on the browsers' writes to their stores are noticed, and
            // the command line's to the program's own.
            program_.filter().startMonitoring(cookies::KQueueFileWatcher::sharedFileWatcher());
            // While a change runs on a worker the screen is the worker's: the
            // store is read again once it ends.
            auto* view = window_->sourcesView();
            storeWatcher_ = new ProgramStoreWatcher(
                program_.store()->file(),
                [this, view] {
                    if (view->busy()) {
                        storeChangedWhileBusy_ = true;
                    } else {
                        tab_->programStoreChanged();
                    }
                },
                window_.get());
            QObject::connect(view, &SourcesView::changeFinished, window_.get(), [this] {
                if (std::exchange(storeChangedWhileBusy_, false)) {
                    tab_->programStoreChanged();
                }
            });
            // Half a second later, the warnings about outdated or unsafe browsers.
            QTimer::singleShot(500, window_.get(),
                               [this] { delegate_->checkWebBrowserVersions(program_.filter()); });
        });
}

} // namespace quillmoor::gui
