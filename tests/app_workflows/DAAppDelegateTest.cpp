/*
 * Drives DAAppDelegate through start-up, command parsing, scheduled runs, quitting and
 * notifications. It runs over the workflow fixture's store, fake browser cookie stores, defaults
 * and scripted interface. Helpers seed cookies and the blacklist, add schedules and fill the
 * trash, each building its managers fresh over the same store, so results are read back from
 * stored state. Scheduled runs are checked against what a freshly loaded DACookieBrowser selects
 * for one-click cleaning, taken before the run.
 */
#include "DAAppDelegate.h"

#include "DAAlert.h"
#include "DACookieBrowser.h"
#include "DACookieList.h"
#include "DACookieTrash.h"
#include "DAMaintenanceController.h"
#include "DASavedSearchesManager.h"
#include "DAScheduleManager.h"
#include "DASmartCleaningManager.h"
#include "MainQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillmoor;
using namespace wftest;
using cookies::PropertyList;

namespace {

class DAAppDelegateTest : public WorkflowTest {
  protected:
    // Makes the test thread the main queue's thread before any delegate work that may queue onto
    // it.
    void SetUp() override { cookies::MainQueue::shared().adoptCurrentThread(); }

    // ASSERT_TRUE inside this void helper only ends the helper, so a rejected schedule fails the
    // test but the caller carries on.
    void addSchedule(const std::string& name, std::vector<std::string> actions) {
        DASchedule schedule(name);
        schedule.setActions(std::move(actions));
        ASSERT_TRUE(DAScheduleManager(store).addSchedule(schedule));
    }

    // Trashes one domain item holding one cookie, so each call adds one trashed object, as the
    // quit cases count.
    void trashSomething() {
        DACookieTrash(store).trashObjects(
            {*DASourceTabItem::initWithDomain("old.de", {stored("old.de", "lang")})});
    }

    std::size_t trashed() { return DACookieTrash(store).numberOfTrashedObjects(); }

    // Tracking, blacklisted and plain groups across both browsers.
    void fillStores() {
        // Five Chrome and two Firefox cookies; bravo.de then goes on the blacklist so its cookies
        // form their own group.
        chrome->cookies = {stored("alpha.de", "_a"), stored("alpha.de", "lang"), stored("bravo.de", "lang"),
                           stored("bravo.de", "theme"), stored("echo.de", "theme")};
        firefox->cookies = {stored("www.alpha.de", "_f"), stored("echo.de", "lang")};
        ASSERT_TRUE(DACookieList(store).insertURLIntoList("bravo.de", DACookieList::kBlacklist));
    }

    // What one-click cleaning would remove now, as "domain/name".
    std::vector<std::string> oneClickSelection() {
        // A separate interface keeps any questions raised while loading the browser out of the
        // fixture's ui, which tests later expect to be empty.
        ScriptedInterface quiet;
        DACookieBrowser browser(*filter, quiet, defaults, store);
        browser.load();
        std::vector<std::string> result;
        for (const auto& cookie : browser.cookiesToClean()) {
            result.push_back(cookie.domain() + "/" + cookie.name());
        }
        return result;
    }

    std::vector<std::string> allStored() {
        auto result = chrome->contents();
        const auto more = firefox->contents();
        result.insert(result.end(), more.begin(), more.end());
        std::sort(result.begin(), result.end());
        return result;
    }

    bool sawProgress(const std::string& status) {
        return std::find(ui.statuses.begin(), ui.statuses.end(), status) != ui.statuses.end();
    }
};

// On a home with no program data folder, creating it reports a first run and adds a Scripts
// subfolder. installData then stores exactly the sample rules in order, the Google Analytics saved
// search and a keeplist of the maker and product domains.
TEST_F(DAAppDelegateTest, FirstStartMakesTheFolderAndInstallsTheSampleData) {
    // A home the cookie filter has not written to yet.
    const qmtest::TempDir newHome;
    const cookies::Environment newEnvironment(newHome.path(), cookies::Environment::Layout::Linux);
    DAAppDelegate first(ui, defaults, newEnvironment);
    ASSERT_TRUE(first.createApplicationSupportDirectory());
    EXPECT_TRUE(first.firstRun());
    EXPECT_EQ(first.applicationSupportDirectory(), newEnvironment.programDataFolder());
    EXPECT_TRUE(std::filesystem::is_directory(newEnvironment.programDataFolder() / "Scripts"));
    ASSERT_TRUE(first.installData(store));

    std::vector<std::string> rules;
    for (const auto& rule : DASmartCleaningManager(store).availableRules()) {
        rules.push_back(rule.name());
    }
    std::vector<std::string> samples;
    for (const auto& rule : DASmartCleaningManager::sampleRules()) {
        samples.push_back(rule.name());
    }
    EXPECT_EQ(rules, samples);
    const auto search = DASavedSearchesManager(store).searchWithName("Google Analytics");
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ(search->predicate(), DASavedSearch::googleAnalytics().predicate());
    auto keeplist = DACookieList(store).urlsForListStatus(DACookieList::kKeeplist);
    std::sort(keeplist.begin(), keeplist.end());
    EXPECT_EQ(keeplist,
              (std::vector<std::string>{DAAppDelegate::kMakerDomain, DAAppDelegate::kProductDomain}));
}

// The program data folder exists before the delegate runs, so firstRun is false and installData
// adds no rules, searches or keeplist entries even to an empty store.
TEST_F(DAAppDelegateTest, LaterStartAddsNothingEvenToAnEmptyStore) {
    std::filesystem::create_directories(environment.programDataFolder());
    DAAppDelegate later(ui, defaults, environment);
    ASSERT_TRUE(later.createApplicationSupportDirectory());
    EXPECT_FALSE(later.firstRun());
    ASSERT_TRUE(later.installData(store));
    EXPECT_TRUE(DASmartCleaningManager(store).availableRules().empty());
    EXPECT_TRUE(DASavedSearchesManager(store).availableSearches().empty());
    EXPECT_TRUE(DACookieList(store).urlsForListStatus(DACookieList::kKeeplist).empty());
}

// No arguments, or "-kQMCookies" before a trailing "-schedule", start normally with no log.
// "-schedule" alone exits with a log line. An unknown name logs from DAScheduleManager and starts
// normally. A known name starts Scheduled and sets schedule().
TEST_F(DAAppDelegateTest, ReadCommands) {
    addSchedule("Nightly", {"-kQMCookies"});
    const struct {
        std::vector<std::string> arguments;
        DAAppDelegate::Start start;
        std::vector<std::string> log;
    } cases[] = {
        {{}, DAAppDelegate::Start::Normal, {}},
        {{"-kQMCookies", "-schedule"}, DAAppDelegate::Start::Normal, {}},
        {{"-schedule"},
         DAAppDelegate::Start::Exit,
         {"[DAAppDelegate] No schedule name specified after the \"-schedule\" flag."}},
        {{"-schedule", "Weekly"},
         DAAppDelegate::Start::Normal,
         {"[DAScheduleManager] No schedule named \"Weekly\" could be found."}},
        {{"-schedule", "Nightly"}, DAAppDelegate::Start::Scheduled, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
        qmtest::LogCapture log;
        DAAppDelegate delegate(ui, defaults, environment);
        EXPECT_EQ(delegate.readCommands(c.arguments, store), c.start);
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(delegate.schedule().has_value(), c.start == DAAppDelegate::Start::Scheduled);
    }
    // The run is checked in.
    const auto nightly = DAScheduleManager(store).scheduleWithName("Nightly");
    ASSERT_TRUE(nightly.has_value());
    EXPECT_TRUE(nightly->lastRunDate().has_value());
}

// A schedule with only the cookie action removes exactly the cookies one-click would pick and asks
// nothing even with Chrome running. It shows no maintenance progress and leaves the cache file
// although the manifest names the cache folder.
TEST_F(DAAppDelegateTest, ScheduledCookieActionCleansLikeOneClickWithoutAskingOrMaintaining) {
    fillStores();
    home.write("Cache/page", "cached");
    addSchedule("Nightly", {"-kQMCookies"});
    const auto before = allStored();
    // Four of the seven cookies are selected, computed before the run changes the stores.
    const auto selection = oneClickSelection();
    ASSERT_EQ(selection.size(), 4u);
    // A running browser is not asked about: nobody is there to answer.
    chrome->running = true;

    DAAppDelegate delegate(ui, defaults, environment);
    auto manifest = PropertyList::dictionary();
    auto cache = PropertyList::array();
    cache.append("~/Cache/");
    manifest.set(cookies::DAMaintenanceController::kCacheLocations, cache);
    delegate.setMaintenanceManifest(manifest);
    ASSERT_EQ(delegate.readCommands({"-schedule", "Nightly"}, store), DAAppDelegate::Start::Scheduled);
    EXPECT_EQ(delegate.runSchedule(*filter, store), 0);

    // Expected contents are the sorted snapshot minus the sorted selection; std::set_difference
    // needs both inputs sorted.
    auto removed = selection;
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    std::set_difference(before.begin(), before.end(), removed.begin(), removed.end(),
                        std::back_inserter(expected));
    EXPECT_EQ(allStored(), expected);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(sawProgress("Running maintenance tasks ..."));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Cache/page"));
}

// With both actions the cookie notification precedes the maintenance progress, which precedes the
// cache notification. The 9 bytes are the 6-byte "cached" plus the 3-byte "png", and the Cache
// folder ends empty.
TEST_F(DAAppDelegateTest, ScheduledCacheActionRunsAfterTheCleaning) {
    fillStores();
    home.write("Cache/page", "cached");
    home.write("Cache/images/logo", "png");
    addSchedule("Nightly", {"-kQMCookies", "-kQMCache"});
    // Notifications are off until this preference is set, as the notification test shows.
    defaults.setObject("kShowNotificationCenterNotifications", true);
    // The Linux layout's texts name the computer.
    const qmtest::ScopedEnvironment current(environment);

    DAAppDelegate delegate(ui, defaults, environment);
    auto manifest = PropertyList::dictionary();
    auto cache = PropertyList::array();
    cache.append("~/Cache/");
    manifest.set(cookies::DAMaintenanceController::kCacheLocations, cache);
    delegate.setMaintenanceManifest(manifest);
    ASSERT_EQ(delegate.readCommands({"-schedule", "Nightly"}, store), DAAppDelegate::Start::Scheduled);
    EXPECT_EQ(delegate.runSchedule(*filter, store), 0);

    EXPECT_EQ(allStored(), (std::vector<std::string>{"alpha.de/lang", "echo.de/lang", "echo.de/theme"}));
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Cache"));
    const std::vector<std::string> order = {
        "notify Your computer is clean! Quillmoor has removed 4 cookies from your computer.",
        "progress Running maintenance tasks ...",
        "notify Your computer is clean! Quillmoor has removed 9 bytes of unnecessary files from your "
        "computer "
        "so far.",
    };
    // Only the three events of interest are kept, in arrival order, so other events between them
    // do not affect the check.
    std::vector<std::string> seen;
    for (const auto& event : ui.events) {
        if (std::find(order.begin(), order.end(), event) != order.end()) {
            seen.push_back(event);
        }
    }
    EXPECT_EQ(seen, order);
}

// Without the cookie action the stores stay unchanged, but the cache is still emptied.
TEST_F(DAAppDelegateTest, ScheduleWithoutCookieActionOnlyMaintains) {
    fillStores();
    home.write("Cache/page", "cached");
    addSchedule("Caches", {"-kQMCache"});
    DAAppDelegate delegate(ui, defaults, environment);
    auto manifest = PropertyList::dictionary();
    auto cache = PropertyList::array();
    cache.append("~/Cache/");
    manifest.set(cookies::DAMaintenanceController::kCacheLocations, cache);
    delegate.setMaintenanceManifest(manifest);
    ASSERT_EQ(delegate.readCommands({"-schedule", "Caches"}, store), DAAppDelegate::Start::Scheduled);
    const auto before = allStored();
    EXPECT_EQ(delegate.runSchedule(*filter, store), 0);
    EXPECT_EQ(allStored(), before);
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Cache"));
}

// A remembered Empty Trash empties silently, and an empty trash needs nothing. When asking is not
// allowed the trash is kept but quitting goes on. Answer 0 empties the trash, while answer 1
// cancels the quit and keeps the item.
TEST_F(DAAppDelegateTest, QuittingWithItemsInTheTrash) {
    const struct {
        const char* what;
        bool remembered;
        bool somethingTrashed;
        bool mayAsk;
        std::size_t answer;
        bool mayEnd;
        bool asked;
        std::size_t left;
    } cases[] = {
        {"remembered answer empties without asking", true, true, false, 1, true, false, 0},
        {"empty trash needs nothing", false, false, true, 1, true, false, 0},
        {"nobody to ask keeps the trash", false, true, false, 0, true, false, 1},
        {"Empty Trash", false, true, true, 0, true, true, 0},
        {"Cancel keeps running", false, true, true, 1, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DACookieTrash(store).emptyTrash();
        defaults.removeObjectForKey(DAAppDelegate::kEmptyTrashOnQuit);
        if (c.remembered) {
            // Remembers the first button, Empty Trash, as if its box had been ticked.
            DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn, DAAppDelegate::kEmptyTrashOnQuit);
        }
        if (c.somethingTrashed) {
            trashSomething();
        }
        ScriptedInterface scripted;
        // Index 0 is Empty Trash and 1 is Cancel, matching the buttons checked in the next test.
        scripted.answer = c.answer;
        DAAppDelegate delegate(scripted, defaults, environment);
        EXPECT_EQ(delegate.quitQuillmoor(store, c.mayAsk), c.mayEnd);
        EXPECT_EQ(scripted.questions.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(trashed(), c.left);
    }
}

// Ticking the box on Cancel stores nothing, since Cancel is the last button. Ticking it on Empty
// Trash stores the answer, so the third quit empties the new item without a third question.
TEST_F(DAAppDelegateTest, QuitRemembersOnlyEmptyTrash) {
    DAAppDelegate delegate(ui, defaults, environment);
    trashSomething();
    // Cancel with the box ticked is not remembered.
    ui.script = {{1, true}};
    EXPECT_FALSE(delegate.quitQuillmoor(store, true));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].message, "You still have items in your cookie trash.");
    EXPECT_EQ(ui.questions[0].buttons, (std::vector<std::string>{"Empty Trash", "Cancel"}));
    EXPECT_TRUE(ui.questions[0].showsSuppressionButton);
    EXPECT_TRUE(defaults.objectForKey(DAAppDelegate::kEmptyTrashOnQuit).isNone());

    ui.script = {{0, true}};
    EXPECT_TRUE(delegate.quitQuillmoor(store, true));
    EXPECT_EQ(trashed(), 0u);

    trashSomething();
    EXPECT_TRUE(delegate.quitQuillmoor(store, true));
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(trashed(), 0u);
}

// Nothing is shown until kShowNotificationCenterNotifications is true. After that an exact repeat
// of title and text is dropped, while a change in either one is shown.
TEST_F(DAAppDelegateTest, NotificationsFollowThePreferenceOncePerText) {
    DAAppDelegate delegate(ui, defaults, environment);
    delegate.showNotificationWithTitle("New cookies available", "Firefox stored 2");
    EXPECT_TRUE(ui.notifications.empty());

    defaults.setObject("kShowNotificationCenterNotifications", true);
    delegate.showNotificationWithTitle("New cookies available", "Firefox stored 2");
    delegate.showNotificationWithTitle("New cookies available", "Firefox stored 2");
    delegate.showNotificationWithTitle("New cookies available", "Firefox stored 3");
    delegate.showNotificationWithTitle("Your Mac is clean!", "Firefox stored 3");
    EXPECT_EQ(ui.notifications, (std::vector<std::string>{"New cookies available Firefox stored 2",
                                                          "New cookies available Firefox stored 3",
                                                          "Your Mac is clean! Firefox stored 3"}));
}

} // namespace
