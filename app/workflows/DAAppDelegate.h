#pragma once

#include "DAApplicationStore.h"
#include "DACrashReporter.h"
#include "DAPowerStatus.h"
#include "DASchedule.h"
#include "Environment.h"
#include "PropertyList.h"
#include "UserInterface.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class DACookieFilter;
class FileLock;
class HTTPClient;
class UserDefaults;
} // namespace cookies

namespace quillmoor {

// The program's start and end: the data folder and the data a first start
// puts in it, the command line of scheduled runs and the run itself, the
// notifications shown to the user, and quitting with items in the trash.
class DAAppDelegate : public DACrashReporterDelegate, public DAPowerStatusDelegate {
  public:
    // The two domains a first start puts on the keeplist: the product's and
    // the maker's web sites.
    static constexpr const char* kProductDomain = "quillmoor.app";
    static constexpr const char* kMakerDomain = "orrindale.de";
    static constexpr const char* kScheduleFlag = "-schedule";
    // "-schedule-due NAME": whether the schedule is due now (exit status 0).
    static constexpr const char* kScheduleDueFlag = "-schedule-due";
    static constexpr const char* kEmptyTrashOnQuit = "DAEmptyTrashOnQuit";

    // What the command line asks for.
    enum class Start {
        Normal,    // an ordinary start
        Exit,      // nothing to do: end the process with status 0
        Scheduled, // the schedule's work is under way
    };

    // The interface and the defaults must outlive the delegate.
    DAAppDelegate(UserInterface& ui, cookies::UserDefaults& defaults, cookies::Environment environment);
    ~DAAppDelegate() override;

    // The crash check of the start: with sending allowed (the maker's
    // services are on), the crash logs go to the crash report endpoint (the
    // setting "kCrashReportURL"); otherwise the user is told once of each
    // crash log where it is, so it can go with a report by hand.
    static constexpr const char* kCrashReportURL = "kCrashReportURL";
    static constexpr const char* kMentionedCrashLogs = "kMentionedCrashLogs";
    // Crash logs the user chose not to send: never asked about again.
    static constexpr const char* kDeclinedCrashLogs = "kDeclinedCrashLogs";
    void checkForCrashes(std::shared_ptr<cookies::HTTPClient> client);
    // The reporter of this start's check, while there is one.
    std::shared_ptr<DACrashReporter> crashReporter() const { return crashReporter_; }
    // The endpoint, over https only (loopback excepted: it never leaves the
    // computer); empty, and logged, for any other address.
    std::string submissionURLForCrashReporter(DACrashReporter& reporter) override;
    // Asks before each upload, naming what is sent and where; nothing is sent
    // when nobody can be asked (a scheduled run).
    std::vector<std::string> crashLogsToSubmit(DACrashReporter& reporter,
                                               const std::vector<std::string>& found) override;
    std::vector<std::pair<std::string, std::string>>
    metadataForCrashReporter(DACrashReporter& reporter) override;
    void didFailSubmission(DACrashReporter& reporter, const cookies::DAError& error) override;

    // Whether the user sees the program (its window, or its terminal): never
    // during a scheduled run.
    void setMainWindowVisible(bool visible) { mainWindowVisible_ = visible; }
    bool mainWindowVisible() const { return mainWindowVisible_ && !schedule_; }

    // The warnings about outdated and unsafe browsers, shown once after the
    // start when the user sees the program.
    void checkWebBrowserVersions(const cookies::DACookieFilter& filter);

    // Power monitoring of the start: the monitor lives as long as the
    // delegate, which hears of its changes until the first low-battery warning.
    void startPowerMonitoring(std::shared_ptr<cookies::PowerSource> source);
    DAPowerStatus* powerStatus() const { return powerStatus_.get(); }
    // On battery power with a critical level: the warning, once per run; no
    // work is stopped (a scheduled run, with nobody to see it, goes on).
    void powerStatusDidChange(DAPowerStatus& monitor) override;

    // Makes the data folder and its "Scripts" folder when the data folder is
    // missing, which makes this start the first one. Both are the owner's
    // only; an existing data folder and everything in it are tightened so.
    bool createApplicationSupportDirectory();
    bool firstRun() const { return firstRun_; }
    const std::filesystem::path& applicationSupportDirectory() const { return applicationSupportDirectory_; }
    // On a first start: the sample rules, the "Google Analytics" search and
    // the two keeplist domains. Nothing on later starts.
    bool installData(const std::shared_ptr<DAApplicationStore>& store);

    // Reads the arguments after the program path. "-schedule NAME" looks the
    // schedule up: without a name the answer is Exit, with an unknown one
    // Normal (both logged); a known one is checked in and becomes `schedule()`.
    // A schedule runs once at a time: while another process runs it, the
    // answer is Exit (said).
    Start readCommands(const std::vector<std::string>& arguments,
                       const std::shared_ptr<DAApplicationStore>& store);
    const std::optional<DASchedule>& schedule() const { return schedule_; }
    // Whether the named schedule is due now (its timer may fire more often
    // than it runs); false for an unknown name.
    static bool scheduleIsDue(const std::string& name, const std::shared_ptr<DAApplicationStore>& store);

    // Runs the schedule's actions without asking anything: the cookie action
    // (load and clean), the lifetime cap, then the maintenance actions, which
    // run side by side.
    // Answers the exit status.
    int runSchedule(cookies::DACookieFilter& filter, const std::shared_ptr<DAApplicationStore>& store);
    // The schedule's lifetime cap: every cookie's lifetime shortened to the
    // days of the preference kCookieLifetimeCapDays (keeplisted domains
    // spared), as one undo step. Answers the exit status.
    int runLifetimeCap(cookies::DACookieFilter& filter, const std::shared_ptr<DAApplicationStore>& store);
    // The locations the maintenance actions clean; by default the
    // configuration's manifest for the environment's layout (tests set one).
    void setMaintenanceManifest(std::optional<cookies::PropertyList> manifest) {
        maintenanceManifest_ = std::move(manifest);
    }

    // Quitting: a remembered "Empty Trash" empties the trash; an empty trash
    // needs nothing; else the user is asked when `mayAsk`, and otherwise the
    // trash is kept. Answers whether the program may end.
    bool quitQuillmoor(const std::shared_ptr<DAApplicationStore>& store, bool mayAsk);

    // A user notification when the preference allows it, once per text and run.
    void showNotificationWithTitle(const std::string& title, const std::string& message);

    // The definitions status line.
    static std::string definitionsStatusLine(bool updateRequired);

  private:
    void runMaintenance(cookies::DACookieFilter& filter, const std::vector<std::string>& actions);

    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    cookies::Environment environment_;
    std::filesystem::path applicationSupportDirectory_;
    bool firstRun_ = false;
    std::optional<DASchedule> schedule_;
    std::unique_ptr<cookies::FileLock> scheduleLock_;
    std::shared_ptr<DACrashReporter> crashReporter_;
    std::unique_ptr<DAPowerStatus> powerStatus_;
    bool mainWindowVisible_ = false;
    std::optional<cookies::PropertyList> maintenanceManifest_;
    std::vector<std::pair<std::string, std::string>> deliveredNotifications_;
};

} // namespace quillmoor
