// Walks the window through its main states on a fixture home and writes one
// PNG of the screen per state, for a look by eye (scripts/screenshots runs it
// under Xvfb).
#include "CliProgram.h"
#include "DACleaningStatisticsManager.h"
#include "DACookieList.h"
#include "DAPreferencesController.h"
#include "DAScheduleManager.h"
#include "DesktopSession.h"
#include "DesktopWindow.h"
#include "ExportPanel.h"
#include "GuiTestHome.h"
#include "ImportSheet.h"
#include "InspectorWindow.h"
#include "MainWindow.h"
#include "OpenPanel.h"
#include "PreferencesWindow.h"
#include "QtUserInterface.h"
#include "RuleDialog.h"
#include "ScheduleView.h"
#include "SourceListModel.h"
#include "SourcesView.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace quillmoor;
using namespace quillmoor::gui;

namespace {

void settle(int milliseconds = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

class Shooter {
  public:
    explicit Shooter(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }
    void shoot(const std::string& name) {
        settle();
        const auto file = folder_ / (name + ".png");
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
        std::printf("%s\n", file.c_str());
    }
    // Shoots while a modal dialog that `open` shows is up, then closes it.
    void shootModal(const std::string& name, const std::function<void()>& open) {
        QTimer::singleShot(600, [this, name] {
            shoot(name);
            for (auto* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    box->buttons().front()->click();
                } else if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    dialog->reject();
                }
            }
        });
        open();
        settle(200);
    }

  private:
    std::filesystem::path folder_;
};

void fill(qmtest::GuiTestHome& home) {
    const char* const chromium[][2] = {{".doubleclick.net", "__utma"}, {".doubleclick.net", "IDE"},
                                       {"news.example", "lang"},       {".github.com", "_gh_sess"},
                                       {"mail.example.org", "theme"},  {".analytics.example", "__utmz"},
                                       {"shop.example", "cart_id"},    {".wikipedia.org", "lang"}};
    for (const auto& [host, name] : chromium) {
        home.addChromium(host, name);
    }
    const char* const firefox[][2] = {{".doubleclick.net", "__utmb"},
                                      {"shop.example", "theme"},
                                      {".mozilla.org", "lang"},
                                      {".tracker.test", "__utmc"},
                                      {"weather.example", "lang"}};
    for (const auto& [host, name] : firefox) {
        home.addFirefox(host, name);
    }
    // The tracker's cookie of the same name in a shop's partition and in a container.
    for (const char* attributes : {"^partitionKey=%28https%2Cshop.example%29", "^userContextId=2"}) {
        qmtest::FirefoxCookieStoreFixture::Row row(".doubleclick.net", "__utmb", "v-__utmb");
        row.expiry = static_cast<double>(std::time(nullptr) + 86400);
        row.originAttributes = attributes;
        home.firefox().add(row);
    }
}

// A dark desktop's palette, as Fusion draws it.
void useDarkPalette() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(55, 55, 58));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(61, 111, 180));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    QApplication::setPalette(dark);
}

// The Maintain and Statistics screens and the inspector on seeded data: a
// browser cache, a history and downloads to measure, removals of several
// weeks and countries, and a domain with a tracking cookie.
void shootMaintainStatisticsAndInspector(Shooter& shooter, DesktopSession& session, cli::CliProgram& program,
                                         const std::filesystem::path& home) {
    const auto write = [&home](const std::string& relative, std::size_t size) {
        const auto path = home / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << std::string(size, 'x');
    };
    write(".cache/chromium/Default/Cache/data_1", 3 * 1024 * 1024);
    write(".cache/mozilla/firefox/qm.default-esr/cache2/entries/A1", 1536 * 1024);
    write(".config/chromium/Default/History", 640 * 1024);
    write("Downloads/holiday-photos.zip", 5 * 1024 * 1024);
    cookies::UserDefaults::standard().setObject("kDeleteDownloadsByAge", false);
    auto& window = session.window();
    window.showScreen(QStringLiteral("Maintain"));
    settle(1500);
    shooter.shoot("40-maintain");

    // Removals spread over the last eight weeks and nine countries.
    const char* const domains[] = {"ads.example.de",     "track.example.co.uk", "pixel.example.com",
                                   "stats.example.fr",   "ads.example.jp",      "ads.example.com.br",
                                   "ads.example.com.au", "metrics.example.ca",  "ads.example.in"};
    std::vector<std::pair<cookies::DAHTTPCookie, bool>> removed;
    for (int index = 0; index < 140; ++index) {
        const auto* domain = domains[(index * index + index / 3) % 9];
        removed.emplace_back(*cookies::DAHTTPCookie::createCookieWithURL(domain, "id" + std::to_string(index),
                                                                         1800000000, "v", 3, false),
                             index % 5 != 0);
    }
    (void)DACleaningStatisticsManager::storeObjectsInStatistics(removed, program.store());
    DACleaningStatisticsManager statistics(program.store());
    (void)statistics.managedObjectContext()->run(
        "UPDATE CleaningStatistics SET kDeletionDate = kDeletionDate - ((id * 7) % 8) * 604800 - (id % 4) * "
        "86400");
    (void)DACookieList(program.store())
        .insertURLsIntoList({"github.com", "wikipedia.org"}, DACookieList::kKeeplist);
    (void)DACookieList(program.store()).insertURLsIntoList({"doubleclick.net"}, DACookieList::kBlacklist);
    window.showScreen(QStringLiteral("Statistics"));
    settle(2500);
    shooter.shoot("41-statistics");
    window.showScreen(QStringLiteral("Sources"));

    // The inspector of a domain with a tracking cookie in two browsers.
    if (const auto group = session.browser().groupWithDomain("doubleclick.net")) {
        InspectorWindow inspector(session.tab(), group, &window);
        inspector.setWindowModality(Qt::NonModal);
        inspector.show();
        QElapsedTimer ready;
        ready.start();
        while (!inspector.ready() && ready.elapsed() < 10000) {
            settle(50);
        }
        inspector.cookiesTable()->selectRow(0);
        shooter.shoot("42-inspector");
    }
}

} // namespace

// The web engine frees some of its own objects with a sized delete of
// another size; the sanitizer build would stop on it.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    qmtest::GuiTestHome home;
    fill(home);
    setenv("QUILLMOOR_ROOT", home.root().c_str(), 1);
    prepareApplication();
    QApplication application(argc, argv);
    // QM_SCREENSHOT_PALETTE=dark: the screens as a dark desktop shows them.
    if (const char* palette = std::getenv("QM_SCREENSHOT_PALETTE");
        palette && std::string(palette) == "dark") {
        useDarkPalette();
    }
    cli::CliProgram::Options options;
    options.home = home.home().string();
    options.layout = "linux";
    cli::CliProgram program(options);
    if (program.start() != cli::kDone) {
        return 1;
    }
    DesktopSession session(program);
    auto& window = session.window();
    window.resize(1100, 680);
    session.start();
    // The window opens on Home; the cookies load behind it.
    window.showScreen(QStringLiteral("Sources"));
    Shooter shooter(folder);
    shooter.shoot("01-loading");
    QElapsedTimer wait;
    wait.start();
    while (!session.loaded() && wait.elapsed() < 60000) {
        settle(50);
    }
    auto& view = *window.sourcesView();
    shooter.shoot("02-all-browsers");

    view.selectSource("Chromium", "Chromium");
    shooter.shoot("03-one-browser");
    {
        // The table's context menu with "Copy to" open on the first row.
        auto* table = view.table();
        table->selectRow(0);
        QTimer::singleShot(400, [&shooter] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (auto* action : menu->actions()) {
                if (action->menu() != nullptr) {
                    menu->setActiveAction(action);
                    action->menu()->popup(menu->pos() + menu->actionGeometry(action).topRight());
                }
            }
            QTimer::singleShot(400, [&shooter, menu] {
                shooter.shoot("03b-copy-to-menu");
                menu->close();
            });
        });
        emit table->customContextMenuRequested(table->visualRect(table->model()->index(0, 1)).center());
    }

    view.selectSource("all-web-browsers", "All Web Browsers");
    window.searchField()->setText("example");
    window.searchNow();
    shooter.shoot("04-search");
    window.searchField()->clear();
    window.searchNow();

    shooter.shootModal("05-smart-rule-editor", [&] { view.createSmartRule(); });

    // The cookie dialogs open beside the window (not run): shot, then closed.
    const auto closeDialogs = [] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
    };
    view.table()->selectRow(0);
    view.addCookie();
    shooter.shoot("05b-add-cookie");
    closeDialogs();
    view.limitCookieLifetimes();
    shooter.shoot("05c-limit-cookie-lifetimes");
    closeDialogs();

    view.table()->selectRow(view.table()->model()->rowCount() - 1);
    // Questions on the way (backups, logins) take their first answer.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->buttons().front()->click();
            }
        }
    });
    answerer.start(100);
    view.trashSelection();
    // The trashing runs on a worker; the screen shows its end.
    while (view.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    answerer.stop();
    view.selectSource("trash", "Trash");
    shooter.shoot("06-trash");
    view.selectSource("all-web-browsers", "All Web Browsers");

    shooter.shootModal("07-alert", [&] {
        window.searchOptionsButton()->menu()->actions().front()->setChecked(false);
        window.searchField()->setText("x");
        window.searchNow();
    });
    window.searchField()->clear();
    window.searchOptionsButton()->menu()->actions().front()->setChecked(true);

    // The cleaning sheet as it shows while cookies leave their stores.
    auto& ui = session.userInterface();
    ui.progressStart("Removing \"__utma\" ...", 10);
    ui.progressAdvance(4);
    settle(300);
    shooter.shoot("08-cleaning-sheet");
    ui.progressFinish();
    settle(200);

    // The preferences window, pane by pane.
    auto& preferences = session.preferences();
    preferences.showPreferences();
    int pane = 20;
    for (const auto& shown : DAPreferencesController::views()) {
        preferences.showPane(shown.identifier);
        shooter.shoot(std::to_string(pane++) + "-preferences-" + shown.label);
    }
    preferences.close();

    // The Schedule screen with a stored weekly schedule.
    DASchedule weekly("Weekly Clean");
    weekly.setActions({"-kQMCookies", "-kQMCache"});
    weekly.setStartDate(cookies::Date::now());
    weekly.setTimeInterval(DASchedule::kWeekly);
    (void)DAScheduleManager(program.store()).addSchedule(weekly);
    window.showScreen(QStringLiteral("Schedule"));
    shooter.shoot("27-schedule");
    window.showScreen(QStringLiteral("Sources"));

    // The rule editor with two conditions.
    {
        RuleDialog editor(QStringLiteral("Keep my banks"), &window);
        editor.setWindowModality(Qt::NonModal);
        auto& rows = editor.editor();
        rows.setTypedValue(0, "bank");
        rows.addRow(0);
        rows.setAttribute(1, 7); // has login cookies
        editor.show();
        // The rows as the user sees them once they are drawn again.
        editor.row(0).add->click();
        editor.row(1).remove->click();
        shooter.shoot("28-smart-rule-two-conditions");
    }

    // The import sheet for a file with lists, a rule and cookies.
    {
        DAInterchangeContents contents;
        contents.keeplist = {"bank.example", "mail.example", "news.example"};
        contents.blacklist = {"doubleclick.net"};
        contents.rules = {DASmartCleaningRule("Keep my banks")};
        ImportSheet sheet(contents, DAImportOptions{}, &window);
        sheet.setWindowModality(Qt::NonModal);
        sheet.show();
        shooter.shoot("29-import-sheet");
    }
    {
        ExportPanel panel(home.home(), false, &window);
        panel.setWindowModality(Qt::NonModal);
        panel.show();
        shooter.shoot("30-export-panel");
    }
    {
        // File > Open with a plug-in bundle beside the lists file.
        std::filesystem::create_directories(home.home() / "Cookie Jar.qmplugin" / "Contents");
        OpenPanel panel(&window, QStringLiteral("Open"), QString::fromStdString(home.home().string()),
                        QStringLiteral("Quillmoor files (*.sif *.sif2 *.txt *.qmplugin)"));
        panel.setAttribute(Qt::WA_DeleteOnClose, false);
        panel.setWindowModality(Qt::NonModal);
        panel.show();
        shooter.shoot("30-open-panel");
    }
    // The Home screen's shipped page with the fixture's numbers.
    window.showScreen(QStringLiteral("Home"));
    settle(4000);
    shooter.shoot("31-home");
    window.showScreen(QStringLiteral("Sources"));
    shootMaintainStatisticsAndInspector(shooter, session, program, home.home());
    return 0;
}
