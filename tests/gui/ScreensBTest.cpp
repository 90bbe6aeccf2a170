// The preferences window, the Schedule screen, the smart rule editor and the
// export and import panels, driven as a user drives them on a home with a
// Chromium and a Firefox profile: what changed in the defaults, the
// scheduler's units, the rules and the files.
#include "CliProgram.h"
#include "DAAlert.h"
#include "DACookieList.h"
#include "DAScheduleManager.h"
#include "DASmartCleaningManager.h"
#include "DesktopSession.h"
#include "DialogAnswerer.h"
#include "Environment.h"
#include "ExportPanel.h"
#include "GuiTestHome.h"
#include "ImportSheet.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowListPane.h"
#include "RuleDialog.h"
#include "ScheduleView.h"
#include "SourcesView.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

// Takes the place of the desktop notifier. Each notification is stored as one "title / message"
// entry in a list that the fixture owns, so a test can assert what a cleaning sent. It reports
// success every time.
class RecordingNotifier : public DesktopNotifier {
  public:
    // Only a reference is held. The fixture's notifications list must therefore outlive the
    // session, which the fixture's destructor ensures by resetting the session first.
    explicit RecordingNotifier(QStringList& sent) : sent_(sent) {}
    bool notify(const QString& title, const QString& message) override {
        sent_ << title + " / " + message;
        return true;
    }

  private:
    QStringList& sent_;
};

// Whether a message box began with the text.
bool said(const qmtest::DialogAnswerer& answerer, const QString& text) {
    // Checks every recorded message, not only the last one, so a later box cannot hide an earlier
    // one. With no messages recorded the answer is false.
    return std::any_of(answerer.messages.begin(), answerer.messages.end(),
                       [&](const QString& message) { return message.startsWith(text); });
}

// The desktop's programs as stand-ins on $PATH: each records its arguments
// in a log; "xdg-settings get" names Firefox, and no user scheduler answers.
class DesktopPrograms {
  public:
    // Saves PATH first, using an empty string when it is unset, so the destructor can put it back.
    // Then it writes three shell scripts into a temporary folder and puts that folder at the front
    // of PATH, so they shadow the installed programs for everything the program under test
    // launches.
    DesktopPrograms() : previous_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const std::string log = (folder_.path() / "calls.log").string();
        // Every call is appended to calls.log. For "get" the script prints firefox-esr.desktop,
        // which the default-browser test expects to see as "Mozilla Firefox".
        write("xdg-settings", "echo \"xdg-settings $*\" >> '" + log +
                                  "'\nif [ \"$1\" = get ]; then echo firefox-esr.desktop; fi\nexit 0\n");
        write("xdg-mime", "echo \"xdg-mime $*\" >> '" + log + "'\nexit 0\n");
        // Every systemctl call fails with status 1, whatever its arguments.
        write("systemctl", "exit 1\n");
        // Prepending rather than appending makes these scripts win the lookup. The overwrite flag
        // 1 replaces any existing value.
        setenv("PATH", (folder_.path().string() + ":" + previous_).c_str(), 1);
    }
    // If PATH was unset at construction, it comes back as an empty variable.
    ~DesktopPrograms() { setenv("PATH", previous_.c_str(), 1); }
    // Each nonempty log line is one call, for example "xdg-settings set default-web-browser
    // chromium.desktop".
    QStringList calls() const {
        return QString::fromStdString(qmtest::readFile(folder_.path() / "calls.log"))
            .split('\n', Qt::SkipEmptyParts);
    }

  private:
    // Each script starts with a /bin/sh shebang. owner_all gives the owner read, write and
    // execute, and execute is needed for a PATH lookup to run it.
    void write(const std::string& name, const std::string& body) {
        const auto file = folder_.write(name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // The folder lives as long as this object, so the scripts stay in place until the destructor
    // restores PATH.
    qmtest::TempDir folder_;
    std::string previous_;
};

// Members are built in declaration order, and desktop comes first. PATH is therefore shadowed
// before the home, the program or the session exist.
class ScreensBTest : public ::testing::Test {
  protected:
    // The variable is set before any test calls open(), so the program started there resolves its
    // files under the fixture root.
    ScreensBTest() { setenv("QUILLMOOR_ROOT", home.root().c_str(), 1); }
    // The session was built on a reference to *program, so it must go first. The three variables
    // are cleared so the next test starts without any of them.
    ~ScreensBTest() override {
        session.reset();
        program.reset();
        unsetenv("QUILLMOOR_ROOT");
        unsetenv("QUILLMOOR_HOME");
        unsetenv("QUILLMOOR_LAYOUT");
    }

    // A tracker in both browsers, another tracker in Chromium, a news site and a shop.
    void fillStores() {
        // The tracker host is in both browsers, so the rule test can check that both stores keep
        // it. .ads.other.test is only in Chromium, and its rows disappearing is how the tests know
        // a clean has run.
        home.addChromium(".ads.tracker.test", "__utma");
        home.addChromium(".ads.other.test", "__utma");
        home.addChromium("news.example", "lang");
        home.addFirefox(".ads.tracker.test", "__utmz");
        home.addFirefox("shop.example", "theme");
    }

    // The layout defaults to "linux"; the helper-tool test passes "macos". start() must return
    // kDone before the session is built with a RecordingNotifier on the fixture's list. The wait
    // uses waitFor's default limit.
    void open(const std::string& layout = "linux") {
        cli::CliProgram::Options options;
        options.home = home.home().string();
        options.layout = layout;
        program = std::make_unique<cli::CliProgram>(options);
        ASSERT_EQ(program->start(), cli::kDone);
        session =
            std::make_unique<DesktopSession>(*program, std::make_unique<RecordingNotifier>(notifications));
        session->start();
        ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
        // The window opens on Home; the tests begin on the cookie browser.
        session->window().showScreen("Sources");
    }

    // Opens the window the way a user would. validateMenuItems refreshes the menu's enabled states
    // before the check, and triggering the action shows the window that session->preferences()
    // returns.
    PreferencesWindow& preferences() {
        auto* item = session->window().menuAction("showPreferences:");
        session->window().validateMenuItems();
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        return session->preferences();
    }

    // Chromium's cookie table names the host column host_key, while Firefox's names it host. The
    // host is placed between single quotes as given, so it must not contain a quote.
    std::int64_t chromiumCount(const std::string& host) {
        return home.chromium().count("host_key = '" + host + "'");
    }
    std::int64_t firefoxCount(const std::string& host) {
        return home.firefox().count("host = '" + host + "'");
    }
    // Clicking the Sources screen's action button starts a cleaning. Callers wait until busy() is
    // false before checking the stores.
    void clean() { QTest::mouseClick(session->window().sourcesView()->actionButton(), Qt::LeftButton); }

    DesktopPrograms desktop;
    qmtest::GuiTestHome home;
    // RecordingNotifier appends to this list, so it is declared before program and session and is
    // destroyed after them.
    QStringList notifications;
    std::unique_ptr<cli::CliProgram> program;
    std::unique_ptr<DesktopSession> session;
};

} // namespace

TEST_F(ScreensBTest, PreferencesAreWrittenAndActedOnAtOnce) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    auto& window = preferences();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentPane(), "kGeneralPreferencesIdentifier");
    EXPECT_EQ(window.windowTitle(), "General");
    // This is the shared defaults object that the preferences window writes through.
    auto& defaults = cookies::UserDefaults::standard();

    // Each pane's boxes are bound to their settings.
    const struct {
        const char* pane;
        const char* key;
    } boxes[] = {
        {"kGeneralPreferencesIdentifier", "kPlayNotificationSounds"},
        {"kCleaningPreferencesIdentifier", "kProtectSecureCookies"},
        {"kMaintenancePreferencesIdentifier", "kMaintainBrowsersAfterClean"},
        {"kInspectorPreferencesIdentifier", "kInspectorCheckAvailability"},
    };
    // Each box is clicked once from its current state. The new value must show both in the shared
    // object and in a fresh UserDefaults read from defaults.file(). That proves the click was
    // written to disk, not just cached.
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.key);
        window.showPane(box.pane);
        auto* check = window.checkBox(box.key);
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(check->isVisible());
        const bool before = defaults.boolForKey(box.key);
        EXPECT_EQ(check->isChecked(), before);
        // The click lands 8 pixels from the left edge, halfway down the box's height.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        EXPECT_EQ(defaults.boolForKey(box.key), !before);
        EXPECT_EQ(cookies::UserDefaults(defaults.file()).boolForKey(box.key), !before);
    }
    window.showPane("kMaintenancePreferencesIdentifier");
    auto* age = window.downloadAgeChoice();
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
    // test emits it itself. Index 1 is expected to store 604800 seconds, which is 7 × 24 × 3600,
    // one week.
    age->setCurrentIndex(1);
    emit age->activated(1);
    EXPECT_EQ(defaults.integerForKey("kDeleteDownloadsByAgeInterval"), 604800);
    window.showPane("kCleaningPreferencesIdentifier");
    // setValue emits valueChanged, and the stored value is expected to follow without any further
    // step.
    window.visitFrequency()->setValue(3);
    EXPECT_EQ(defaults.integerForKey("kAutoKeeplistVisitsFrequency"), 3);

    // Notifications off: the cleaning that follows sends none.
    window.showPane("kGeneralPreferencesIdentifier");
    // click() toggles the box from the state that defaults holds. The expectation of false means
    // the setting starts out true.
    window.checkBox("kShowNotificationCenterNotifications")->click();
    EXPECT_FALSE(defaults.boolForKey("kShowNotificationCenterNotifications"));
    // The window is closed first, so the cleaning runs with the notification setting already
    // saved.
    window.close();
    clean();
    // The notifications of the cleaning are sent before its end is shown.
    ASSERT_TRUE(waitFor(
        [&] { return chromiumCount(".ads.tracker.test") == 0 && !session->window().sourcesView()->busy(); },
        20000))
        << answerer.messages.join("|").toStdString();
    // Because the wait above includes the view no longer being busy, any notification from this
    // cleaning would already be recorded here.
    EXPECT_TRUE(notifications.isEmpty()) << notifications.join("|").toStdString();
}

TEST_F(ScreensBTest, TheDefaultBrowserIsSetThroughTheDesktop) {
    open();
    auto& window = preferences();
    auto* browsers = window.defaultBrowserChoice();
    // The desktop names Firefox as its default browser.
    ASSERT_GE(browsers->count(), 2);
    // The desktop is asked off the window's thread; its answer comes a moment later.
    ASSERT_TRUE(waitFor([&] { return browsers->isEnabled(); }, 10000));
    EXPECT_EQ(browsers->currentText(), "Mozilla Firefox");
    const int chromium = browsers->findText("Chromium");
    ASSERT_GE(chromium, 0);
    // As with the download-age choice, the test emits activated by hand after changing the index.
    browsers->setCurrentIndex(chromium);
    emit browsers->activated(chromium);
    ASSERT_TRUE(waitFor([&] { return browsers->isEnabled(); }, 10000));
    EXPECT_TRUE(desktop.calls().contains("xdg-settings set default-web-browser chromium.desktop"))
        << desktop.calls().join("|").toStdString();
}

TEST_F(ScreensBTest, ResetWarningsAsksEverySuppressedQuestionAgain) {
    open();
    auto& defaults = cookies::UserDefaults::standard();
    // Stores a remembered answer for the maintenance question, so at least one question is
    // suppressed and the reset button starts enabled.
    DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn, "kShowMaintainAlert");
    auto& window = preferences();
    auto* reset = window.resetWarningsButton();
    ASSERT_TRUE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    // isNone shows that the remembered answer was removed. With nothing left to reset, the button
    // turns itself off.
    EXPECT_TRUE(defaults.objectForKey("kShowMaintainAlert").isNone());
    EXPECT_FALSE(reset->isEnabled());
}

TEST_F(ScreensBTest, TheListPanesAddAndRemoveDomains) {
    open();
    qmtest::DialogAnswerer answerer;
    auto& window = preferences();
    window.showPane("kKeeplistPreferencesIdentifier");
    auto* pane = window.listPane(DACookieList::kKeeplist);
    QTest::keyClicks(pane->field(), "www.first.example, second.example");
    QTest::mouseClick(pane->addButton(), Qt::LeftButton);
    DACookieList lists(program->store());
    EXPECT_EQ(lists.statusForURL("first.example"), DACookieList::kKeeplist);
    EXPECT_EQ(lists.statusForURL("second.example"), DACookieList::kKeeplist);
    // The field is emptied once the domains are added.
    EXPECT_TRUE(pane->field()->text().isEmpty());
    ASSERT_FALSE(pane->list()->findItems("first.example", Qt::MatchExactly).isEmpty());

    pane->list()->setCurrentRow(
        pane->list()->row(pane->list()->findItems("first.example", Qt::MatchExactly).front()));
    // The answerer clicks "Remove" on the confirmation box that the remove button raises.
    answerer.button = "Remove";
    QTest::mouseClick(pane->removeButton(), Qt::LeftButton);
    // The removal finishes after the click returns, so the test polls the store. The untouched
    // domain must still be listed afterwards.
    ASSERT_TRUE(waitFor([&] { return lists.statusForURL("first.example") == DACookieList::kNotListed; }));
    EXPECT_TRUE(answerer.messages.front().startsWith("Remove this domain from your Keeplist?"));
    EXPECT_TRUE(pane->list()->findItems("first.example", Qt::MatchExactly).isEmpty());
    EXPECT_EQ(lists.statusForURL("second.example"), DACookieList::kKeeplist);
}

TEST_F(ScreensBTest, AWeeklyScheduleIsSavedWithItsUnits) {
    open();
    qmtest::DialogAnswerer answerer;
    session->window().tabAction("Schedule")->trigger();
    ASSERT_EQ(session->window().currentScreen(), "Schedule");
    auto& view = session->scheduleView();
    // The add button makes one new entry, named "Untitled Schedule" and already selected.
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    ASSERT_EQ(view.scheduleList()->count(), 1);
    EXPECT_EQ(view.scheduleList()->currentItem()->text(), "Untitled Schedule");

    // Saving without actions is refused.
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    // The refusal box comes after the click returns, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    EXPECT_TRUE(answerer.messages.back().startsWith("Your schedule could not be saved."));

    // selectAll makes the typed name replace "Untitled Schedule" instead of being appended to it.
    view.nameField()->selectAll();
    QTest::keyClicks(view.nameField(), "Weekly Clean");
    auto* menu = view.addActionButton()->menu();
    ASSERT_EQ(menu->actions().size(), 6);
    // A chosen action leaves the menu. Six entries become five, and "Clean Cache" moves to the
    // front.
    menu->actions().front()->trigger(); // Clean Cookies
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions().front()->text(), "Clean Cache");
    menu->actions().front()->trigger();
    EXPECT_EQ(view.actionList()->count(), 2);
    view.intervalChoice()->setCurrentIndex(view.intervalChoice()->findText("Weekly"));
    // Monday, 14 December 2026, 08:30.
    view.startField()->setDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 30)));
    EXPECT_TRUE(view.nextRunLine()->text().startsWith("This schedule will run on"));
    EXPECT_EQ(view.nextRunLine()->toolTip(), view.nextRunLine()->text());

    // Clearing the messages means said() below only sees the boxes of this save.
    answerer.messages.clear();
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return said(answerer, "Your cleaning schedule has been saved.") && !view.working();
    })) << answerer.messages.join("|").toStdString();
    const auto schedule = DAScheduleManager(program->store()).scheduleWithName("Weekly Clean");
    ASSERT_TRUE(schedule);
    // Actions are stored in the order they were chosen. The weekly interval is 604800 seconds.
    EXPECT_EQ(schedule->actions(), (std::vector<std::string>{"-kQMCookies", "-kQMCache"}));
    EXPECT_EQ(schedule->timeInterval(), 604800);
    EXPECT_EQ(view.scheduleList()->currentItem()->text(), "Weekly Clean");
    const auto units = cookies::Environment::current().systemdUserUnitsFolder();
    // The unit name is "de.quillmoor2." followed by the schedule name in lower case without its
    // space: "Weekly Clean" becomes "weeklyclean".
    const auto timer = units / "de.quillmoor2.weeklyclean.timer";
    ASSERT_TRUE(std::filesystem::exists(timer)) << units;
    // The start time maps to a weekday calendar spec: a Monday start at 08:30 gives "Mon *-*-*
    // 08:30:00".
    EXPECT_NE(qmtest::readFile(timer).find("OnCalendar=Mon *-*-* 08:30:00"), std::string::npos)
        << qmtest::readFile(timer);
    EXPECT_TRUE(std::filesystem::exists(units / "de.quillmoor2.weeklyclean.service"));

    // Removing it takes the units away.
    answerer.button = "Remove";
    // "Remove" answers the confirmation. The store entry and the timer file are checked only after
    // the list has emptied.
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    // The entry leaves the list once the removal is done.
    ASSERT_TRUE(waitFor([&] { return view.scheduleList()->count() == 0; }));
    EXPECT_FALSE(DAScheduleManager(program->store()).scheduleWithName("Weekly Clean"));
    EXPECT_FALSE(std::filesystem::exists(timer));
}

TEST_F(ScreensBTest, WithoutTheHelperToolAScheduleWaitsForItsInstallation) {
    // On the macos layout the schedules' jobs start the helper in /usr/bin,
    // which the fixture root does not hold.
    open("macos");
    qmtest::DialogAnswerer answerer;
    // "Cancel" declines the helper-tool installation that adding a schedule asks for.
    answerer.button = "Cancel";
    session->window().tabAction("Schedule")->trigger();
    auto& view = session->scheduleView();
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    EXPECT_TRUE(answerer.messages.front().startsWith(
        "Quillmoor needs to install a helper tool in order to run your cookie cleaning schedules."));
    // qWait keeps handling events for 700 ms, so a schedule added late would still show before the
    // count is checked.
    QTest::qWait(700);
    EXPECT_EQ(view.scheduleList()->count(), 0);
}

TEST_F(ScreensBTest, ARuleWithTwoCriteriaKeepsTheRightCookiesAtTheNextClean) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    // The handler fills in the rule dialog once it opens. Row 0 is expected to offer a text value,
    // and pressing its add button gives a second row.
    answerer.dialogHandler = [](QWidget* widget) {
        auto* dialog = dynamic_cast<RuleDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->nameField()->setText("Keep tracker.test");
        // cookie domain / contains / "tracker.test", then tracks / is equal / True.
        QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->row(0).value), "tracker.test");
        QTest::mouseClick(dialog->row(0).add, Qt::LeftButton);
        ASSERT_EQ(dialog->rowCount(), 2);
        auto* attribute = dialog->row(1).attribute;
        const int tracks = attribute->findText("tracks");
        attribute->setCurrentIndex(tracks);
        // Choosing "tracks" replaces row 1's value with a choice that starts on "True". That value
        // shows up as "== 1" in the stored predicate.
        emit attribute->activated(tracks);
        auto* value = qobject_cast<QComboBox*>(dialog->row(1).value);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentText(), "True");
        dialog->keepChoice()->setCurrentIndex(dialog->keepChoice()->findText("Keep their cookies"));
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    };
    session->window().menuAction("createSmartRule:")->trigger();
    std::optional<DASmartCleaningRule> rule;
    ASSERT_TRUE(waitFor(
        [&] {
            // Scans every stored rule on each poll. If several share the name, the last one wins.
            for (const auto& stored : DASmartCleaningManager(program->store()).availableRules()) {
                if (stored.name() == "Keep tracker.test") {
                    rule = stored;
                }
            }
            return rule.has_value();
        },
        10000));
    // The two rows are joined with "&&", the text criterion is quoted, and "True" becomes 1.
    EXPECT_EQ(rule->predicate(), "domain CONTAINS \"tracker.test\" && tracks == 1");
    EXPECT_TRUE(rule->keepStatus());
    EXPECT_EQ(rule->criterions().size(), 2u);
    // Clearing the handler leaves the boxes that the cleaning raises to the answerer's default
    // handling.
    answerer.dialogHandler = nullptr;

    clean();
    // .ads.other.test fails the domain criterion, so its removal marks the clean as done. The
    // tracker rows match both criteria and are kept in each browser.
    ASSERT_TRUE(waitFor(
        [&] { return chromiumCount(".ads.other.test") == 0 && !session->window().sourcesView()->busy(); },
        20000))
        << answerer.messages.join("|").toStdString();
    EXPECT_EQ(chromiumCount(".ads.tracker.test"), 1);
    EXPECT_EQ(firefoxCount(".ads.tracker.test"), 1);
    EXPECT_EQ(chromiumCount("news.example"), 1);
}

TEST_F(ScreensBTest, ListsAreExportedToAFileAndImportedBack) {
    open();
    auto store = program->store();
    // One domain goes into each list, so the export carries both a keeplist and a blacklist.
    ASSERT_TRUE(DACookieList(store).insertURLsIntoList({"keep.example"}, DACookieList::kKeeplist));
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("ads.example", DACookieList::kBlacklist));
    // With the domains the first start keeplists.
    const auto keeplisted = DACookieList(store).urlsForListStatus(DACookieList::kKeeplist).size();
    auto& defaults = cookies::UserDefaults::standard();
    qmtest::DialogAnswerer answerer;
    const auto file = home.home() / "Lists.sif2";
    // The panel must open on the interchange format with the Windows box off. Ticking the box is
    // expected to save kPrefersWindowsExportFormat as true.
    answerer.dialogHandler = [&](QWidget* widget) {
        auto* panel = dynamic_cast<ExportPanel*>(widget);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->saveAsChoice()->currentText(), "Quillmoor Interchange File");
        EXPECT_FALSE(panel->windowsBox()->isChecked());
        panel->windowsBox()->setChecked(true);
        panel->selectFile(QString::fromStdString(file.string()));
        static_cast<QDialog*>(panel)->accept();
    };
    session->window().validateMenuItems();
    session->window().menuAction("export:")->trigger();
    // The file is written after the menu action returns, so the test polls for it.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file); }, 10000));
    EXPECT_TRUE(defaults.boolForKey("kPrefersWindowsExportFormat"));
    // Bytes 4 to 7 of the written file hold the format tag "SIF2".
    EXPECT_EQ(qmtest::readFile(file).substr(4, 4), "SIF2");

    // Gone from the lists, then back from the file, through the open panel and the import sheet.
    ASSERT_TRUE(DACookieList(store).removeURLFromList("keep.example"));
    ASSERT_TRUE(DACookieList(store).removeURLFromList("ads.example"));
    QStringList sheetLines;
    // One handler serves two dialogs in turn. The open panel gets the file path. The import sheet
    // has its label lines recorded and its box 1 unticked, with box 0 expected to be ticked and
    // box 2 disabled.
    answerer.dialogHandler = [&](QWidget* widget) {
        if (auto* panel = dynamic_cast<QFileDialog*>(widget)) {
            panel->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(panel)->accept();
            return;
        }
        auto* sheet = dynamic_cast<ImportSheet*>(widget);
        ASSERT_NE(sheet, nullptr);
        for (auto* label : sheet->findChildren<QLabel*>()) {
            sheetLines << label->text();
        }
        EXPECT_TRUE(sheet->box(0)->isChecked());
        EXPECT_FALSE(sheet->box(2)->isEnabled());
        sheet->box(1)->setChecked(false);
        sheet->accept();
    };
    session->window().menuAction("import:")->trigger();
    ASSERT_TRUE(waitFor(
        [&] { return DACookieList(store).statusForURL("keep.example") == DACookieList::kKeeplist; }, 10000))
        << answerer.messages.join("|").toStdString();
    // The sheet's keeplist count must equal the count taken after the inserts, which includes the
    // domains the first start keeplists.
    EXPECT_TRUE(sheetLines.contains(
        QString("This file stores a domain keeplist containing %1 entries.").arg(keeplisted)))
        << sheetLines.join("|").toStdString();
    EXPECT_TRUE(sheetLines.contains("This file stores 0 smart cleaning rules."));
    // The blacklist was left out in the sheet.
    EXPECT_EQ(DACookieList(store).statusForURL("ads.example"), DACookieList::kNotListed);
    // The success box can come after the keeplist entry reappears, so it gets its own wait.
    ASSERT_TRUE(waitFor([&] { return said(answerer, "Your data has been successfully imported."); }));
}
