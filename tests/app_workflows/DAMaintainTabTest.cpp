/*
 * Tests the maintain tab: measuring each maintenance task, the summary text, running chosen tasks
 * after a confirmation that can be remembered, the error for a task without locations, and the
 * warning before local storage is ticked. The fixture writes cache and history files into a
 * temporary home. options() supplies a manifest with only cache and history locations, so tasks 2
 * and 4 measure zero. Paths use the Linux layout, while the expected texts come from a scoped
 * macOS environment.
 */
#include "DAMaintainTab.h"

#include "DAAlert.h"
#include "MainQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;
using cookies::DAMaintenanceController;
using cookies::PropertyList;

namespace {

class DAMaintainTabTest : public ::testing::Test {
  protected:
    DAMaintainTabTest() {
        cookies::MainQueue::shared().adoptCurrentThread();
        home.write("Cache/page", "cached");
        home.write("Cache/images/logo", "png");
        home.write("History.db", "seen");
        // Notifications are switched on so that a completed run can post its message.
        defaults.setObject("kShowNotificationCenterNotifications", true);
    }

    // Caches and histories in the home folder; no local storage or downloads.
    DAMaintenanceController::Options options() {
        auto manifest = PropertyList::dictionary();
        auto caches = PropertyList::array();
        caches.append("~/Cache/");
        manifest.set(DAMaintenanceController::kCacheLocations, caches);
        auto histories = PropertyList::array();
        histories.append("~/History.db");
        manifest.set(DAMaintenanceController::kHistoryLocations, histories);
        DAMaintenanceController::Options result;
        result.environment = environment;
        // With no browser modules, only the manifest's locations are measured and cleaned.
        result.modules = [] { return std::vector<cookies::DABrowserInstancePtr>{}; };
        result.manifest = manifest;
        return result;
    }

    // True while both seeded files exist; each run case compares it with whether the tasks ran.
    bool untouched() const {
        return std::filesystem::exists(home.path() / "Cache/page") &&
               std::filesystem::exists(home.path() / "History.db");
    }

    qmtest::TempDir home;
    cookies::Environment environment{home.path(), cookies::Environment::Layout::Linux};
    // The texts these tests expect are the macOS layout's.
    qmtest::ScopedEnvironment macTexts{
        cookies::Environment(home.path(), cookies::Environment::Layout::MacOS)};
    cookies::UserDefaults defaults{home.path() / "prefs.plist"};
    ScriptedInterface ui;
};

TEST_F(DAMaintainTabTest, MeasuresEachTask) {
    DAMaintainTab tab(ui, defaults, options());
    const auto measured = tab.reloadData();
    // Task 1 counts the two cache files, 6 + 3 = 9 bytes, and task 3 counts History.db at 4 bytes,
    // for a total of 13.
    EXPECT_EQ(measured.sizes,
              (std::vector<std::pair<unsigned long, std::uint64_t>>{{1, 9}, {2, 0}, {3, 4}, {4, 0}}));
    EXPECT_EQ(measured.total, 13u);
    EXPECT_EQ(DAMaintainTab::sizeText(0), "Clean");
    // 1536 / 1024 = 1.5, so sizes are shown in KB with one decimal, and a zero size reads Clean.
    EXPECT_EQ(DAMaintainTab::sizeText(1536), "1.5 KB");
    EXPECT_EQ(DAMaintainTab::summaryLine(0),
              "Quillmoor can free up to 0 bytes of space on your Mac. Click on \"Run Tasks\" to begin.");
    EXPECT_TRUE(untouched());
}

TEST_F(DAMaintainTabTest, SummaryNamesTheMachineOfTheLayout) {
    const std::pair<cookies::Environment::Layout, const char*> cases[] = {
        {cookies::Environment::Layout::MacOS,
         "Quillmoor can free up to 1.5 KB of space on your Mac. Click on \"Run Tasks\" to begin."},
        {cookies::Environment::Layout::Linux,
         "Quillmoor can free up to 1.5 KB of space on your computer. Click on \"Run Tasks\" to begin."},
    };
    for (const auto& [layout, summary] : cases) {
        // The summary wording follows the current layout: Mac for macOS and computer for Linux.
        const qmtest::ScopedEnvironment current(cookies::Environment(home.path(), layout));
        EXPECT_EQ(DAMaintainTab::summaryLine(1536), summary);
    }
}

TEST_F(DAMaintainTabTest, RunsTheChosenTasksAfterTheConfirmation) {
    const struct {
        const char* what;
        std::vector<unsigned long> tasks;
        bool remembered;
        std::size_t answer;
        bool result;
        bool asked;
        bool ran;
    } cases[] = {
        {"declined", {1, 3}, false, 1, false, true, false},
        {"no task starts nothing", {}, false, 0, true, true, false},
        {"confirmed", {3, 1, 3}, false, 0, true, true, true},
        {"remembered", {1, 3}, true, 1, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The files and the remembered answer are reset on every pass, so each case starts from
        // the same state.
        home.write("Cache/page", "cached");
        home.write("History.db", "seen");
        defaults.removeObjectForKey(DAMaintainTab::kShowMaintainAlert);
        if (c.remembered) {
            // Storing the first button as the remembered answer makes maintain skip the
            // confirmation and go ahead.
            DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn, DAMaintainTab::kShowMaintainAlert);
        }
        ScriptedInterface scripted;
        scripted.answer = c.answer;
        DAMaintainTab tab(scripted, defaults, options());
        EXPECT_EQ(tab.maintain(c.tasks, true), c.result);
        EXPECT_EQ(scripted.asked(), c.asked ? std::vector<std::string>{"Quillmoor will now run the selected "
                                                                       "maintenance tasks."}
                                            : std::vector<std::string>{});
        EXPECT_EQ(untouched(), !c.ran);
        if (c.ran) {
            EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Cache"));
            EXPECT_FALSE(std::filesystem::exists(home.path() / "History.db"));
            // After a run, everything measures zero, and the notification quotes the running total
            // freed so far.
            EXPECT_EQ(tab.reloadData().total, 0u);
            EXPECT_EQ(scripted.notifications,
                      std::vector<std::string>{"Your Mac is clean! Quillmoor has removed " +
                                               tab.totalSpaceFreed() +
                                               " of unnecessary files from your Mac so far."});
        } else {
            EXPECT_TRUE(scripted.notifications.empty());
            EXPECT_TRUE(scripted.statuses.empty());
        }
    }
}

TEST_F(DAMaintainTabTest, TaskWithoutLocationsReportsTheError) {
    qmtest::LogCapture log;
    DAMaintainTab tab(ui, defaults, options());
    // Task 2 has no location in the manifest, so it fails with a message and no notification. With
    // false as the second argument no question is asked, and task 1 is still carried out.
    EXPECT_FALSE(tab.maintain({2, 1}, false));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"An error occurred when attempting to maintain your Mac. The "
                                       "operation has been aborted."});
    EXPECT_TRUE(ui.notifications.empty());
    // The other task still ran.
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Cache"));
}

TEST_F(DAMaintainTabTest, LocalStorageWarnsBeforeItIsChosen) {
    const struct {
        unsigned long task;
        std::size_t answer;
        bool chosen;
        bool asked;
    } cases[] = {
        {1, 1, true, false},
        {2, 0, true, true},
        {2, 1, false, true},
        {4, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        ScriptedInterface scripted;
        scripted.answer = c.answer;
        DAMaintainTab tab(scripted, defaults, options());
        // Only task 2 asks first, with a suppression checkbox: answer 0 leaves it chosen and
        // answer 1 does not. Tasks 1 and 4 toggle on without a question.
        EXPECT_EQ(tab.toggleTask(c.task), c.chosen);
        ASSERT_EQ(scripted.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(scripted.questions[0].message,
                      "Cleaning the HTML Local & Global Storage will reset your web browsers' extensions.");
            EXPECT_TRUE(scripted.questions[0].showsSuppressionButton);
        }
    }
}

} // namespace
