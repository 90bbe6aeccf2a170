#include "LaunchAgents.h"
#include "LaunchdStandIn.h"
#include "PropertyListSerialization.h"
#include "SystemdUserJobs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using cookies::LaunchAgents;
using cookies::LaunchdStandIn;
using cookies::PropertyList;
using cookies::SystemdUserJobs;

namespace {

// A user manager that answers (or not) and records what it was asked.
class RecordingSystemctl : public cookies::Systemctl {
  public:
    explicit RecordingSystemctl(bool answers) : answers_(answers) {}
    // Records the arguments as one space-joined line, then answers. It returns 1 for everything
    // when not answering. For is-active it returns 0 if the last argument was started and 3 if
    // not, like systemctl's nonzero status for an inactive unit. Anything else gets 0, after start
    // or stop has updated the active set.
    int run(const std::vector<std::string>& arguments) override {
        std::string line;
        for (const auto& argument : arguments) {
            line += (line.empty() ? "" : " ") + argument;
        }
        calls.push_back(line);
        if (!answers_) {
            return 1;
        }
        if (arguments.front() == "is-active") {
            return active.count(arguments.back()) != 0 ? 0 : 3;
        }
        if (arguments.front() == "start") {
            active.insert(arguments.back());
        }
        if (arguments.front() == "stop") {
            active.erase(arguments.back());
        }
        return 0;
    }
    std::vector<std::string> calls;
    // Units started and not yet stopped; the last argument of start or stop is taken as the unit
    // name.
    std::set<std::string> active;

  private:
    bool answers_;
};

// Builds a job dictionary with a label, a disabled flag and program arguments that run the label's
// schedule. It adds a StartCalendarInterval from the calendar map (e.g. Hour 8, Minute 30) and
// sets RunAtLoad only when asked. An empty calendar leaves out the interval key entirely.
PropertyList job(const std::string& label, std::map<std::string, long> calendar, bool runAtLoad = false,
                 bool disabled = false) {
    auto result = PropertyList::dictionary();
    result.set("Label", label);
    result.set("Disabled", disabled);
    result.set("ProgramArguments", PropertyList::Array{PropertyList("quillmoor"), PropertyList("-schedule"),
                                                       PropertyList(label)});
    if (!calendar.empty()) {
        auto interval = PropertyList::dictionary();
        for (const auto& [key, value] : calendar) {
            interval.set(key, value);
        }
        result.set("StartCalendarInterval", interval);
    }
    if (runAtLoad) {
        result.set("RunAtLoad", true);
    }
    return result;
}

// An executable file at `relative` in `folder`, only its owner may change it.
std::filesystem::path programIn(const qmtest::TempDir& folder, const std::string& relative) {
    const auto program = folder.write(relative, "#!/bin/sh\nexit 0\n");
    // permissions replaces the mode by default, so owner_all leaves group and others with no bits,
    // giving 0700.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

// Members are initialised in declaration order, so home exists before programIn writes into it,
// and systemctl exists before jobs receives it.
struct Fixture {
    qmtest::TempDir home;
    std::filesystem::path program;
    std::shared_ptr<RecordingSystemctl> systemctl;
    SystemdUserJobs jobs;
    // A relative program is made in the home; an absolute one is used as it is.
    explicit Fixture(bool answers, const std::filesystem::path& where = "opt/quill moor/quillmoor")
        : program(where.is_absolute() ? where : programIn(home, where.string())),
          systemctl(std::make_shared<RecordingSystemctl>(answers)),
          jobs(home.path() / "data/LaunchAgents", home.path() / ".config/systemd/user", program, systemctl) {}
    std::filesystem::path units() const { return home.path() / ".config/systemd/user"; }
    // Path of the job's plist inside the agents folder that jobs was given.
    std::filesystem::path file(const std::string& label) const {
        return jobs.folder() / LaunchAgents::jobFileName(label);
    }
};

} // namespace

TEST(LaunchAgentsTest, JobFileNamesAreTheLowerCasedNameWithoutSpaces) {
    // Spaces are dropped and letters lower-cased, including non-ASCII ones such as Ä.
    EXPECT_EQ(LaunchAgents::jobFileName("Weekly Clean"), "de.quillmoor2.weeklyclean.plist");
    EXPECT_EQ(LaunchAgents::jobFileName("Ärger Weg"), "de.quillmoor2.ärgerweg.plist");
    // A name cannot leave the agents folder.
    EXPECT_EQ(LaunchAgents::jobFileName("../x/y"), "de.quillmoor2...%2Fx%2Fy.plist");
    // Only names with the shared prefix count as this program's own job files, so other agents'
    // files are left alone.
    EXPECT_TRUE(LaunchAgents::isOwnJobFileName("de.quillmoor2.old.plist"));
    EXPECT_FALSE(LaunchAgents::isOwnJobFileName("com.example.agent.plist"));
}

TEST(LaunchAgentsTest, LaunchdStandInRecordsAndKeepsLoadedLabels) {
    qmtest::TempDir home;
    LaunchdStandIn launchd(home.path() / "Library/LaunchAgents");
    const auto daily = job("Daily", {{"Hour", 8}, {"Minute", 30}});
    ASSERT_TRUE(launchd.writeJobFile(launchd.folder() / "de.quillmoor2.daily.plist", daily));
    EXPECT_EQ(cookies::PropertyListSerialization::propertyListWithContentsOfFile(launchd.folder() /
                                                                                 "de.quillmoor2.daily.plist"),
              daily);
    // submitJob and removeJob return an empty optional on success and a value on failure.
    EXPECT_FALSE(launchd.submitJob(daily).has_value());
    EXPECT_TRUE(launchd.isJobLoaded("Daily"));
    EXPECT_TRUE(launchd.submitJob(daily).has_value()) << "a second job of a label is refused";
    EXPECT_FALSE(launchd.removeJob("Daily").has_value());
    EXPECT_TRUE(launchd.removeJob("Daily").has_value()) << "nothing left to remove";
    // Refused requests are recorded too, each as its verb and label.
    EXPECT_EQ(launchd.requests(),
              (std::vector<std::string>{"submit Daily", "submit Daily", "remove Daily", "remove Daily"}));
    EXPECT_TRUE(launchd.loadedLabels().empty());
}

TEST(LaunchAgentsTest, UnitsOfEachKindOfJob) {
    Fixture fixture(false);
    // onCalendar is the expected OnCalendar value, dueCheck whether an ExecCondition running
    // -schedule-due is expected, and atLogin whether the service must be wanted by default.target.
    struct Case {
        const char* what;
        PropertyList job;
        const char* onCalendar; // empty: no timer
        bool dueCheck;
        bool atLogin;
    };
    // Weekday 1 maps to Mon and 0 to Sun, and hours and minutes are zero-padded with seconds at
    // 00. A Day entry gets a daily timer at its hour and minute plus an ExecCondition, so the due
    // check gates each run. A login job gets no timer at all.
    const std::vector<Case> cases = {
        {"daily", job("Daily", {{"Hour", 8}, {"Minute", 5}}), "*-*-* 08:05:00", false, false},
        {"weekly on Monday", job("Weekly", {{"Hour", 8}, {"Minute", 30}, {"Weekday", 1}}),
         "Mon *-*-* 08:30:00", false, false},
        {"weekly on Sunday", job("Sunday", {{"Hour", 23}, {"Minute", 59}, {"Weekday", 0}}),
         "Sun *-*-* 23:59:00", false, false},
        {"every four weeks", job("Monthly", {{"Hour", 7}, {"Minute", 0}, {"Day", 14}}), "*-*-* 07:00:00",
         true, false},
        {"at login", job("Login", {}, true), "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto units = fixture.jobs.unitsForJob(c.job);
        const auto label = c.job["Label"].stringValue();
        // Every ExecStart argument is double-quoted, the program path included, so the space in
        // the fixture's default folder stays inside one argument.
        const auto program = "\"" + fixture.program.string() + "\"";
        EXPECT_NE(units.service.find("ExecStart=" + program + " \"-schedule\" \"" + label + "\"\n"),
                  std::string::npos)
            << units.service;
        EXPECT_EQ(units.service.find("ExecCondition=" + program + " \"-schedule-due\"") != std::string::npos,
                  c.dueCheck);
        EXPECT_EQ(units.service.find("WantedBy=default.target") != std::string::npos, c.atLogin);
        // An empty onCalendar string marks the login case, which must produce an empty timer text.
        if (*c.onCalendar == 0) {
            EXPECT_TRUE(units.timer.empty());
        } else {
            EXPECT_NE(units.timer.find(std::string("OnCalendar=") + c.onCalendar + "\n"), std::string::npos)
                << units.timer;
            // Persistent=true makes systemd run a timer that was missed while the user manager was
            // down.
            EXPECT_NE(units.timer.find("Persistent=true\n"), std::string::npos);
            EXPECT_NE(units.timer.find("WantedBy=timers.target\n"), std::string::npos);
        }
    }
}

TEST(LaunchAgentsTest, NamesAreQuotedSoTheyStayOneArgument) {
    Fixture fixture(false);
    // In unit files % starts a specifier and $ a variable, so the service doubles both. Inside the
    // quoted argument, backslash and quote each get a backslash: 50% "off" $HOME\x becomes 50%%
    // \"off\" $$HOME\\x.
    const auto units = fixture.jobs.unitsForJob(job("50% \"off\" $HOME\\x", {{"Hour", 1}, {"Minute", 2}}));
    EXPECT_NE(units.service.find("\"-schedule\" \"50%% \\\"off\\\" $$HOME\\\\x\"\n"), std::string::npos)
        << units.service;
    // The Description line only doubles the %; the quote, $ and backslash stay as they are.
    EXPECT_NE(units.service.find("Description=Quillmoor cleaning schedule 50%% \"off\" $HOME\\x\n"),
              std::string::npos);
}

TEST(LaunchAgentsTest, WritingEnablesThroughWantsLinksAndDisablingKeepsTheFiles) {
    Fixture fixture(false);
    const auto daily = job("Daily Clean", {{"Hour", 8}, {"Minute", 30}});
    // Writing the job file also writes the service and timer and links the timer into
    // timers.target.wants. The systemctl here never answers, so the link alone is what enables the
    // unit.
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Daily Clean"), daily));
    const auto timer = fixture.units() / "de.quillmoor2.dailyclean.timer";
    const auto service = fixture.units() / "de.quillmoor2.dailyclean.service";
    const auto link = fixture.units() / "timers.target.wants/de.quillmoor2.dailyclean.timer";
    EXPECT_TRUE(std::filesystem::exists(fixture.file("Daily Clean")));
    EXPECT_TRUE(std::filesystem::exists(service));
    EXPECT_TRUE(std::filesystem::exists(timer));
    EXPECT_EQ(std::filesystem::read_symlink(link), timer);

    // Disabled: the files stay, the timer is no longer wanted.
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Daily Clean"),
                                          job("Daily Clean", {{"Hour", 8}, {"Minute", 30}}, false, true)));
    EXPECT_TRUE(std::filesystem::exists(timer));
    // symlink_status is used because exists() follows links and would report a dangling link as
    // absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // At login: a service wanted by default.target, the old timer gone.
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Daily Clean"), job("Daily Clean", {}, true)));
    EXPECT_FALSE(std::filesystem::exists(timer));
    EXPECT_EQ(std::filesystem::read_symlink(fixture.units() /
                                            "default.target.wants/de.quillmoor2.dailyclean.service"),
              service);

    // Deleting removes the plist, the service and its wants link.
    ASSERT_TRUE(fixture.jobs.deleteJobFile(fixture.file("Daily Clean")));
    EXPECT_FALSE(std::filesystem::exists(service));
    EXPECT_FALSE(std::filesystem::exists(fixture.file("Daily Clean")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(
        fixture.units() / "default.target.wants/de.quillmoor2.dailyclean.service")));
}

TEST(LaunchAgentsTest, WithoutAUserManagerJobsWaitForTheNextLogin) {
    Fixture fixture(false);
    const auto daily = job("Daily", {{"Hour", 8}, {"Minute", 30}});
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Daily"), daily));
    // With a systemctl that always fails, submitJob probes once with show --property=Version and
    // then reports success without reloading or starting.
    EXPECT_FALSE(fixture.jobs.submitJob(daily).has_value()) << "not a failure";
    EXPECT_TRUE(fixture.jobs.takesEffectAtNextLogin());
    EXPECT_FALSE(fixture.jobs.isJobLoaded("Daily"));
    EXPECT_EQ(fixture.systemctl->calls, (std::vector<std::string>{"show --property=Version"}));
}

TEST(LaunchAgentsTest, AnAnsweringUserManagerIsReloadedAndTheTimerStartedOrStopped) {
    Fixture fixture(true);
    const auto daily = job("Daily", {{"Hour", 8}, {"Minute", 30}});
    // With an answering manager, submit reloads and starts the timer, isJobLoaded asks is-active,
    // and remove stops the timer and reloads.
    EXPECT_FALSE(fixture.jobs.submitJob(daily).has_value());
    EXPECT_TRUE(fixture.jobs.isJobLoaded("Daily"));
    EXPECT_FALSE(fixture.jobs.takesEffectAtNextLogin());
    EXPECT_FALSE(fixture.jobs.removeJob("Daily").has_value());
    EXPECT_FALSE(fixture.jobs.isJobLoaded("Daily"));
    // A disabled job is reloaded but its timer not started.
    EXPECT_FALSE(
        fixture.jobs.submitJob(job("Daily", {{"Hour", 8}, {"Minute", 30}}, false, true)).has_value());
    EXPECT_FALSE(fixture.jobs.isJobLoaded("Daily"));
    // The Version probe happens only once, at the first submit. Each submit reloads, removal stops
    // before reloading, and the disabled job is reloaded without a start.
    EXPECT_EQ(fixture.systemctl->calls,
              (std::vector<std::string>{
                  "show --property=Version", "daemon-reload", "start de.quillmoor2.daily.timer",
                  "is-active --quiet de.quillmoor2.daily.timer", "stop de.quillmoor2.daily.timer",
                  "daemon-reload", "is-active --quiet de.quillmoor2.daily.timer", "daemon-reload",
                  "is-active --quiet de.quillmoor2.daily.timer"}));
}

TEST(LaunchAgentsTest, StaleUnitsOfOursGoAndOthersStay) {
    Fixture fixture(false);
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Keep"), job("Keep", {{"Hour", 1}, {"Minute", 0}})));
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Old"), job("Old", {{"Hour", 1}, {"Minute", 0}})));
    fixture.home.write(".config/systemd/user/backup.timer", "[Timer]\n");
    // removeJobsExcept keeps the units of the listed job files and deletes other prefixed units,
    // returning the unit file names it removed. backup.timer has no prefix and stays.
    const auto removed = fixture.jobs.removeJobsExcept({LaunchAgents::jobFileName("Keep")});
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"de.quillmoor2.old.service", "de.quillmoor2.old.timer"}));
    EXPECT_TRUE(std::filesystem::exists(fixture.units() / "de.quillmoor2.keep.timer"));
    EXPECT_TRUE(std::filesystem::exists(fixture.units() / "backup.timer"));
    // The removed timer's wants link goes with it.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(fixture.units() / "timers.target.wants/de.quillmoor2.old.timer")));
}

TEST(LaunchAgentsTest, ProgramsOfJobsAreReadBackFromTheServices) {
    // The % in the folder name is doubled in ExecStart and must be undone when the path is parsed
    // back.
    Fixture fixture(false, "opt/50% quill/quillmoor");
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("A"), job("A", {{"Hour", 1}, {"Minute", 0}})));
    EXPECT_EQ(fixture.jobs.programsOfJobs(), (std::set<std::filesystem::path>{fixture.program}));
}

// systemd's own checker accepts the units (where it is installed).
TEST(LaunchAgentsTest, SystemdAnalyzeVerifiesTheUnits) {
    // A nonzero status from the shell probe means the tool is absent, so the test is skipped
    // instead of failing.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    qmtest::TempDir bin;
    Fixture fixture(false, programIn(bin, "bin/quillmoor"));
    // The home value contains a space, so its Environment line must be quoted to pass
    // verification.
    fixture.jobs.setServiceEnvironment({{"QUILLMOOR_HOME", "/home/a user"}, {"QUILLMOOR_LAYOUT", "linux"}});
    ASSERT_TRUE(fixture.jobs.writeJobFile(
        fixture.file("Weekly Clean"), job("Weekly Clean", {{"Hour", 8}, {"Minute", 30}, {"Weekday", 1}})));
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Four"),
                                          job("Four", {{"Hour", 8}, {"Minute", 30}, {"Day", 3}})));
    ASSERT_TRUE(fixture.jobs.writeJobFile(fixture.file("Login"), job("Login", {}, true)));
    // verify runs inside the units folder on relative paths, and its output goes to a log that is
    // shown only when the status is nonzero.
    std::string command = "cd '" + fixture.units().string() + "' && systemd-analyze verify";
    for (const auto* unit :
         {"de.quillmoor2.weeklyclean.service", "de.quillmoor2.weeklyclean.timer",
          "de.quillmoor2.four.service", "de.quillmoor2.four.timer", "de.quillmoor2.login.service"}) {
        command += std::string(" ./") + unit;
    }
    command += " > '" + (bin.path() / "verify.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << qmtest::readFile(bin.path() / "verify.log");
}

// A unit names the program by its path and carries only the home and layout:
// a root or resources folder of a test run may be gone, and made again by
// another user, before the timer fires. A program that others could replace
// gets no unit at all.
TEST(LaunchAgentsTest, UnitsNameOnlyAProgramOthersCannotReplace) {
    // folderMode is an octal string, parsed with stoul in base 8; written says whether the unit
    // and job file should appear.
    struct Case {
        const char* what;
        const char* folderMode; // of the program's folder
        bool written;
    };
    const std::vector<Case> cases = {
        {"a folder only the user can change", "0755", true},
        {"a folder everyone can write", "0777", false},
        {"a folder the group can write", "0775", false},
    };
    // QUILLMOOR_RESOURCES is pointed at each case's temporary root and restored after the loop, so
    // later tests see the earlier setting.
    const char* resources = std::getenv("QUILLMOOR_RESOURCES");
    const std::string previousResources = resources != nullptr ? resources : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir home;
        qmtest::TempDir root;
        const auto program = programIn(home, "programs/quillmoor");
        // replace sets exactly the case's mode; e.g. 0775 gives the group write access, which must
        // lead to a refusal.
        std::filesystem::permissions(
            program.parent_path(), static_cast<std::filesystem::perms>(std::stoul(c.folderMode, nullptr, 8)),
            std::filesystem::perm_options::replace);
        const cookies::Environment environment(home.path(), cookies::Environment::Layout::Linux, root.path());
        ::setenv("QUILLMOOR_RESOURCES", (root.path() / "resources").c_str(), 1);
        auto agents = LaunchAgents::forEnvironment(environment, program);
        const auto file = agents->folder() / LaunchAgents::jobFileName("Daily");
        const bool written = agents->writeJobFile(file, job("Daily", {{"Hour", 8}, {"Minute", 30}}));
        const auto service = environment.systemdUserUnitsFolder() / "de.quillmoor2.daily.service";
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(std::filesystem::exists(service), c.written);
        EXPECT_EQ(std::filesystem::exists(file), c.written) << "nothing is written for a refused program";
        EXPECT_EQ(agents->programRefusal().has_value(), !c.written);
        if (!c.written) {
            // The refusal message names the offending folder in double quotes.
            EXPECT_NE(agents->programRefusal()->find("\"" + program.parent_path().string() + "\""),
                      std::string::npos)
                << *agents->programRefusal();
            continue;
        }
        const auto text = qmtest::readFile(service);
        EXPECT_NE(text.find("ExecStart=\"" + program.string() + "\" \"-schedule\" \"Daily\"\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Environment=\"QUILLMOOR_HOME=" + home.path().string() + "\"\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Environment=\"QUILLMOOR_LAYOUT=linux\"\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("QUILLMOOR_ROOT"), std::string::npos) << text;
        EXPECT_EQ(text.find("QUILLMOOR_RESOURCES"), std::string::npos) << text;
        EXPECT_EQ(text.find(root.path().string()), std::string::npos) << text;
    }
    // A saved empty value is treated as unset, so an earlier empty setting is removed rather than
    // restored.
    if (previousResources.empty()) {
        ::unsetenv("QUILLMOOR_RESOURCES");
    } else {
        ::setenv("QUILLMOOR_RESOURCES", previousResources.c_str(), 1);
    }
}
