#include "DAScheduleTab.h"

#include "DAAppDelegate.h"
#include "DAHelperTool.h"
#include "DALocalizedDateFormatter.h"
#include "DAScheduleCalendar.h"
#include "DAScheduleManager.h"
#include "LaunchdStandIn.h"
#include "PropertyListSerialization.h"
#include "SystemdUserJobs.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;
using cookies::Date;
using cookies::PropertyList;

namespace {

// A local time from its fields.
Date at(int year, int month, int day, int hour, int minute) {
    // The result is dereferenced without a check, so callers must pass a valid date.
    DAScheduleCalendar::Components fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    return *DAScheduleCalendar::date(fields);
}

class DAScheduleTabTest : public WorkflowTest {
  protected:
    cookies::LaunchdStandIn launchd{home.path() / "Library/LaunchAgents"};
    DAScheduleTab tab{ui, store, launchd};

    // Defaults to a daily schedule with one action, starting on a Monday at 08:30. The start's
    // weekday and day of month show up in the weekly and four-weekly agents.
    DAScheduleTab::Editor editor(const std::string& name, double interval = DASchedule::kDaily) {
        DAScheduleTab::Editor result;
        result.name = name;
        result.actions = {"-kQMCookies"};
        // 14 December 2026 is a Monday.
        result.startDate = at(2026, 12, 14, 8, 30);
        result.timeInterval = interval;
        return result;
    }
    // Reads back the property list the tab wrote at its own path for that name.
    PropertyList agentOf(const std::string& name) {
        return cookies::PropertyListSerialization::propertyListWithContentsOfFile(
            tab.properPathForJobNamed(name));
    }
};

} // namespace

TEST_F(DAScheduleTabTest, TheAgentOfEachInterval) {
    // The start is Monday 14 December at 08:30. Weekly keeps minute, hour and weekday 1, and every
    // four weeks keeps day 14. Daily and a 3600-second interval keep only minute and hour. At
    // login has no calendar entry and sets RunAtLoad; 0 has neither.
    const struct {
        double interval;
        PropertyList calendar; // none: no calendar entry
        bool runAtLoad;
    } cases[] = {
        {DASchedule::kWeekly,
         PropertyList(PropertyList::Dictionary{{"Minute", 30}, {"Hour", 8}, {"Weekday", 1}}), false},
        {DASchedule::kEveryFourWeeks,
         PropertyList(PropertyList::Dictionary{{"Minute", 30}, {"Hour", 8}, {"Day", 14}}), false},
        {DASchedule::kDaily, PropertyList(PropertyList::Dictionary{{"Minute", 30}, {"Hour", 8}}), false},
        {3600, PropertyList(PropertyList::Dictionary{{"Minute", 30}, {"Hour", 8}}), false},
        {DASchedule::kAtLogin, PropertyList(), true},
        {0, PropertyList(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        DASchedule schedule("Weekly Clean");
        schedule.setStartDate(at(2026, 12, 14, 8, 30));
        schedule.setTimeInterval(c.interval);
        const auto job = DAScheduleTab::jobForSchedule(schedule);
        EXPECT_EQ(job["Label"].stringValue(), "Weekly Clean");
        EXPECT_FALSE(job["Disabled"].boolValue());
        // The job starts the program with -schedule and the schedule's name, the same command
        // readCommands accepts later in this file.
        EXPECT_EQ(job["ProgramArguments"],
                  PropertyList(PropertyList::Array{PropertyList("quillmoor"), PropertyList("-schedule"),
                                                   PropertyList("Weekly Clean")}));
        EXPECT_EQ(job["StartCalendarInterval"], c.calendar);
        // RunAtLoad is present only in the at-login case.
        EXPECT_EQ(job.contains("RunAtLoad"), c.runAtLoad);
        if (c.runAtLoad) {
            EXPECT_TRUE(job["RunAtLoad"].boolValue());
        }
    }
}

TEST_F(DAScheduleTabTest, SavingWritesTheAgentUnderTheJoinedLowerCaseNameAndSubmitsIt) {
    const auto saved = tab.saveSchedule(editor("Weekly Clean", DASchedule::kWeekly));
    ASSERT_TRUE(saved.has_value());
    // The file name is the de.quillmoor2. prefix followed by the words of "Weekly Clean" joined
    // and lower-cased.
    const auto file = home.path() / "Library/LaunchAgents/de.quillmoor2.weeklyclean.plist";
    EXPECT_EQ(tab.properPathForJobNamed("Weekly Clean"), file);
    EXPECT_EQ(agentOf("Weekly Clean"), DAScheduleTab::jobForSchedule(*saved));
    // Any old job is removed before the new one is submitted, even on a first save.
    EXPECT_EQ(launchd.requests(), (std::vector<std::string>{"remove Weekly Clean", "submit Weekly Clean"}));
    EXPECT_TRUE(tab.statusForJobNamed("Weekly Clean"));
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Your cleaning schedule has been saved."}));
    EXPECT_EQ(ui.questions.size(), 0u);

    // Saved again from the editor: updated in place, the old job replaced.
    auto again = editor("Weekly Clean", DASchedule::kWeekly);
    // Naming the selected schedule makes this save an update of it.
    again.selectedName = "Weekly Clean";
    ASSERT_TRUE(tab.saveSchedule(again).has_value());
    EXPECT_EQ(DAScheduleManager(store).allSchedules().size(), 1u);
    // The identifier is kept, so the schedule was updated in place rather than removed and added.
    EXPECT_EQ(DAScheduleManager(store).allSchedules().front().identifier(), saved->identifier());
    EXPECT_EQ(ui.messages.back(), "Your cleaning schedule has been updated.");
    EXPECT_TRUE(launchd.isJobLoaded("Weekly Clean"));
}

TEST_F(DAScheduleTabTest, AnAtLoginScheduleIsWrittenButNotSubmitted) {
    ASSERT_TRUE(tab.saveSchedule(editor("Login", DASchedule::kAtLogin)).has_value());
    EXPECT_TRUE(agentOf("Login")["RunAtLoad"].boolValue());
    // The old job is removed, but no submit follows.
    EXPECT_EQ(launchd.requests(), (std::vector<std::string>{"remove Login"}));
}

TEST_F(DAScheduleTabTest, NothingIsSavedWithoutActionsOrName) {
    auto noActions = editor("Empty");
    noActions.actions.clear();
    EXPECT_FALSE(tab.saveSchedule(noActions).has_value());
    // An empty name fails the same way as an empty action list, with the same message.
    EXPECT_FALSE(tab.saveSchedule(editor("")).has_value());
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Your schedule could not be saved.",
                                                     "Your schedule could not be saved."}));
    EXPECT_TRUE(DAScheduleManager(store).allSchedules().empty());
    // Validation fails before the scheduler is asked for anything.
    EXPECT_TRUE(launchd.requests().empty());
}

TEST_F(DAScheduleTabTest, ANewScheduleUnderAnExistingNameReplacesIt) {
    const auto first = tab.saveSchedule(editor("Nightly"));
    const auto second = tab.saveSchedule(editor("Nightly", DASchedule::kWeekly));
    ASSERT_TRUE(first && second);
    const auto all = DAScheduleManager(store).allSchedules();
    ASSERT_EQ(all.size(), 1u);
    // Without selectedName, saving under a name already in use replaces the stored schedule; the
    // newer identifier and interval remain.
    EXPECT_EQ(all.front().identifier(), second->identifier());
    EXPECT_EQ(all.front().timeInterval(), DASchedule::kWeekly);
}

TEST_F(DAScheduleTabTest, DisablingKeepsTheAgentMarkedDisabled) {
    ASSERT_TRUE(tab.saveSchedule(editor("Nightly")).has_value());
    auto disabled = editor("Nightly");
    disabled.selectedName = "Nightly";
    disabled.disabled = true;
    ASSERT_TRUE(tab.saveSchedule(disabled).has_value());
    // Disabling rewrites the agent with Disabled set rather than deleting it.
    EXPECT_TRUE(agentOf("Nightly")["Disabled"].boolValue());
    EXPECT_TRUE(DAScheduleManager(store).scheduleWithName("Nightly")->disabled());
    EXPECT_EQ(ui.messages.back(), "Your cleaning schedule has been disabled.");
}

TEST_F(DAScheduleTabTest, RemovingDeletesTheAgentTheJobAndTheSchedule) {
    const auto saved = tab.saveSchedule(editor("Nightly"));
    ASSERT_TRUE(saved.has_value());
    ui.nobodyAnswers = true;
    EXPECT_FALSE(tab.confirmRemoval()) << "nobody to answer: the schedule stays";
    ui.nobodyAnswers = false;
    EXPECT_TRUE(tab.confirmRemoval());
    EXPECT_EQ(ui.questions.back().message, "Remove this cleaning schedule?");
    EXPECT_EQ(ui.questions.back().buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    // removeSchedule clears all three: the agent file, the loaded job and the stored schedule.
    EXPECT_TRUE(tab.removeSchedule(*saved));
    EXPECT_FALSE(std::filesystem::exists(tab.properPathForJobNamed("Nightly")));
    EXPECT_FALSE(launchd.isJobLoaded("Nightly"));
    EXPECT_FALSE(DAScheduleManager(store).scheduleWithName("Nightly").has_value());
}

TEST_F(DAScheduleTabTest, CleanUpRemovesOnlyOurAgentsOfSchedulesThatAreGone) {
    ASSERT_TRUE(tab.saveSchedule(editor("Nightly")).has_value());
    // Two planted files: one with our prefix but no stored schedule, one with another prefix.
    home.write("Library/LaunchAgents/de.quillmoor2.renamed.plist", "x");
    home.write("Library/LaunchAgents/com.example.other.plist", "x");
    qmtest::LogCapture log;
    // Only the file under our prefix that has no schedule is returned and removed.
    EXPECT_EQ(tab.cleanupJobs(), (std::vector<std::string>{"de.quillmoor2.renamed.plist"}));
    EXPECT_TRUE(log.contains("[INFO] Removing inactive job \"de.quillmoor2.renamed.plist\" ..."));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Library/LaunchAgents/com.example.other.plist"));
    EXPECT_TRUE(std::filesystem::exists(tab.properPathForJobNamed("Nightly")));
}

TEST_F(DAScheduleTabTest, NextRunTexts) {
    DASchedule schedule("Nightly");
    schedule.setStartDate(at(2026, 12, 1, 8, 30));
    // Now is noon on the 13th, after that day's 08:30, so the next run named is the 14th at 08:30.
    const auto now = at(2026, 12, 13, 12, 0);
    // The date uses the formatter's medium date style and short time style.
    EXPECT_EQ(DAScheduleTab::executionText(schedule, now),
              "This schedule will run on " +
                  cookies::DALocalizedDateFormatter::localizedStringFromDate(
                      at(2026, 12, 14, 8, 30), cookies::DALocalizedDateFormatter::Style::Medium,
                      cookies::DALocalizedDateFormatter::Style::Short) +
                  ".");
    // A last-run date adds a second sentence.
    schedule.setLastRunDate(at(2026, 12, 13, 8, 30));
    EXPECT_NE(DAScheduleTab::executionText(schedule, now).find(". It last ran on "), std::string::npos);
    // At login replaces the date with "at login" but keeps the last-run sentence.
    schedule.setTimeInterval(DASchedule::kAtLogin);
    EXPECT_EQ(DAScheduleTab::executionText(schedule, now)
                  .rfind("This schedule will run at login. It last ran on ", 0),
              0u);
    schedule.setLastRunDate(std::nullopt);
    EXPECT_EQ(DAScheduleTab::executionText(schedule, now), "This schedule will run at login.");
    // Disabled outranks both the interval and the last run.
    schedule.setDisabled(true);
    EXPECT_EQ(DAScheduleTab::executionText(schedule, now),
              "Quillmoor will not run this schedule until it is re-enabled.");
}

TEST_F(DAScheduleTabTest, NextRunAndDueness) {
    DASchedule schedule("Four");
    // Four weeks is 28 days: 5 January plus 28 days is 2 February.
    schedule.setStartDate(at(2026, 1, 5, 7, 0));
    schedule.setTimeInterval(DASchedule::kEveryFourWeeks);
    // The start plus one interval; then whole intervals past now.
    EXPECT_EQ(DAScheduleCalendar::nextRunDate(schedule, at(2026, 1, 1, 0, 0)), at(2026, 2, 2, 7, 0));
    // From 3 February, 2 February is already past, so the next run is 28 days later: 2 March.
    EXPECT_EQ(DAScheduleCalendar::nextRunDate(schedule, at(2026, 2, 3, 0, 0)), at(2026, 3, 2, 7, 0));

    EXPECT_FALSE(DAScheduleCalendar::isDue(schedule, at(2026, 1, 4, 7, 0))) << "before the start";
    EXPECT_TRUE(DAScheduleCalendar::isDue(schedule, at(2026, 1, 5, 7, 0))) << "never ran";
    schedule.setLastRunDate(at(2026, 1, 5, 7, 0));
    EXPECT_FALSE(DAScheduleCalendar::isDue(schedule, at(2026, 1, 6, 7, 0))) << "a daily timer the day after";
    // With the last run on 5 January, 1 February is only 27 days on; 2 February, 28 days on, is
    // due, and so is any later time.
    EXPECT_FALSE(DAScheduleCalendar::isDue(schedule, at(2026, 2, 1, 7, 0)));
    EXPECT_TRUE(DAScheduleCalendar::isDue(schedule, at(2026, 2, 2, 7, 0)));
    EXPECT_TRUE(DAScheduleCalendar::isDue(schedule, at(2026, 2, 5, 9, 0))) << "a missed time caught up";
    // Across the change to summer time the timer fires an hour "early".
    schedule.setLastRunDate(at(2026, 3, 2, 7, 0));
    // 2 March to 30 March is 28 calendar days at the same local time.
    EXPECT_TRUE(DAScheduleCalendar::isDue(schedule, at(2026, 3, 30, 7, 0)));
}

TEST_F(DAScheduleTabTest, RunningScheduleIsNotStartedTwice) {
    DASchedule schedule("Nightly");
    schedule.setActions({"-kQMCookies"});
    ASSERT_TRUE(DAScheduleManager(store).addSchedule(schedule));
    // first stays alive for the whole test, so its run of Nightly is still in progress when second
    // reads the same command.
    DAAppDelegate first(ui, defaults, environment);
    ASSERT_EQ(first.readCommands({"-schedule", "Nightly"}, store), DAAppDelegate::Start::Scheduled);
    qmtest::LogCapture log;
    DAAppDelegate second(ui, defaults, environment);
    EXPECT_EQ(second.readCommands({"-schedule", "Nightly"}, store), DAAppDelegate::Start::Exit);
    EXPECT_TRUE(log.contains("[DAAppDelegate] The schedule \"Nightly\" is running already."));
}

TEST_F(DAScheduleTabTest, HelperToolOfTheMacLayoutIsCopiedUnderTheRootOnlyWhenItDiffers) {
    qmtest::TempDir root;
    const auto program = home.write("build/quillmoor", "program version 2");
    // The MacOS layout is rooted in a temporary directory, so the helper is copied to root/usr/bin
    // and not to /usr/bin.
    cookies::Environment mac(home.path(), cookies::Environment::Layout::MacOS, root.path());
    int rewrites = 0;
    // The callback counts its calls; the final check shows the Mac layout never calls it.
    DAHelperTool helper(ui, mac, launchd, program, [&] { return ++rewrites > 0; });
    EXPECT_FALSE(helper.helperToolInstalled());
    EXPECT_TRUE(helper.installTool(false));
    EXPECT_EQ(qmtest::readFile(root.path() / "usr/bin/quillmoor"), "program version 2");
    EXPECT_FALSE(helper.helperToolNeedsUpdate());
    EXPECT_FALSE(helper.checkForHelperToolUpdate()) << "same digest: nothing installed again";
    home.write("build/quillmoor", "program version 3");
    // New program contents make the installed copy differ, so an update is due and the program is
    // copied again.
    EXPECT_TRUE(helper.helperToolNeedsUpdate());
    EXPECT_TRUE(helper.checkForHelperToolUpdate());
    EXPECT_EQ(qmtest::readFile(root.path() / "usr/bin/quillmoor"), "program version 3");
    EXPECT_EQ(rewrites, 0);

    // The machine's own /usr/bin is never written.
    cookies::Environment realRoot(home.path(), cookies::Environment::Layout::MacOS, "/");
    DAHelperTool refused(ui, realRoot, launchd, program, [] { return true; });
    qmtest::LogCapture log;
    // With root "/", the install is refused and reported to the user.
    EXPECT_FALSE(refused.installTool(false));
    EXPECT_EQ(ui.messages.back(),
              "Quillmoor couldn't install its helper tool. Schedules will not be available.");
}

TEST_F(DAScheduleTabTest, HelperToolOfTheLinuxLayoutIsTheProgramTheUnitsName) {
    // No user manager answers: the units are only written.
    struct Silent : cookies::Systemctl {
        // Returns status 1 for every command, so nothing is ever submitted or started.
        int run(const std::vector<std::string>&) override { return 1; }
    };
    const auto program = home.write("build/quillmoor", "program version 2");
    const auto moved = home.write("old/quillmoor", "program version 1");
    // Every SystemdUserJobs made here shares the same agent and unit directories; they differ only
    // in the program their units name.
    auto jobsAt = [&](const std::filesystem::path& path) {
        return std::make_unique<cookies::SystemdUserJobs>(home.path() / "data/LaunchAgents",
                                                          home.path() / ".config/systemd/user", path,
                                                          std::make_shared<Silent>());
    };
    // Units written through oldJobs name the old program, which the helper check later finds out
    // of date.
    auto oldJobs = jobsAt(moved);
    DAScheduleTab oldTab(ui, store, *oldJobs);
    ASSERT_TRUE(oldTab.saveSchedule(editor("Nightly")).has_value());
    EXPECT_EQ(ui.messages.front(), "No scheduler of your session answers now.") << "said once";

    auto jobs = jobsAt(program);
    DAScheduleTab linuxTab(ui, store, *jobs);
    // On this layout the helper's update rewrites every job through the tab, so the units come to
    // name the current program.
    DAHelperTool helper(ui, environment, *jobs, program, [&] { return linuxTab.rewriteAllJobs(); });
    EXPECT_TRUE(helper.helperToolInstalled());
    EXPECT_TRUE(helper.helperToolNeedsUpdate()) << "the units name an older program";
    EXPECT_TRUE(helper.checkForHelperToolUpdate());
    // After the rewrite, every unit names the new program and nothing else.
    EXPECT_EQ(jobs->programsOfJobs(), (std::set<std::filesystem::path>{program}));
    EXPECT_FALSE(helper.helperToolNeedsUpdate());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "usr")) << "nothing copied anywhere";
    // Across both tabs, the unreachable-scheduler message appeared only once.
    EXPECT_EQ(std::count(ui.messages.begin(), ui.messages.end(), "No scheduler of your session answers now."),
              1);
}

TEST_F(DAScheduleTabTest, NothingIsSavedForAProgramOthersCouldReplace) {
    struct Silent : cookies::Systemctl {
        int run(const std::vector<std::string>&) override { return 1; }
    };
    const auto program = home.write("shared/quillmoor", "program");
    // Gives every user full permission on the directory that holds the program.
    std::filesystem::permissions(home.path() / "shared", std::filesystem::perms::all,
                                 std::filesystem::perm_options::replace);
    cookies::SystemdUserJobs jobs(home.path() / "data/LaunchAgents", home.path() / ".config/systemd/user",
                                  program, std::make_shared<Silent>());
    DAScheduleTab linuxTab(ui, store, jobs);

    // The save is refused before anything is written: no stored schedule, no unit directory, no
    // agent file.
    EXPECT_FALSE(linuxTab.saveSchedule(editor("Nightly")).has_value());
    EXPECT_TRUE(DAScheduleManager(store).allSchedules().empty()) << "the schedule is not stored either";
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/systemd/user"));
    EXPECT_FALSE(std::filesystem::exists(linuxTab.properPathForJobNamed("Nightly")));
    ASSERT_EQ(ui.messages, (std::vector<std::string>{"Your schedule could not be saved."}));
    // The explanation names the shared directory's path in double quotes.
    EXPECT_NE(ui.informativeTexts.back().find("\"" + (home.path() / "shared").string() + "\""),
              std::string::npos)
        << ui.informativeTexts.back();
}
