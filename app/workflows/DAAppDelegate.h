#pragma once

#include "DAApplicationStore.h"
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
class UserDefaults;
} // namespace cookies

namespace quillmoor {

// The program's start and end: the data folder and the data a first start
// puts in it, the command line of scheduled runs and the run itself, the
// notifications shown to the user, and quitting with items in the trash.
class DAAppDelegate {
  public:
    // The two domains a first start puts on the keeplist: the product's and
    // the maker's web sites.
    static constexpr const char* kProductDomain = "quillmoor.app";
    static constexpr const char* kMakerDomain = "orrindale.de";
    static constexpr const char* kScheduleFlag = "-schedule";
    static constexpr const char* kEmptyTrashOnQuit = "DAEmptyTrashOnQuit";

    // What the command line asks for.
    enum class Start {
        Normal,    // an ordinary start
        Exit,      // nothing to do: end the process with status 0
        Scheduled, // the schedule's work is under way
    };

    // The interface and the defaults must outlive the delegate.
    DAAppDelegate(UserInterface& ui, cookies::UserDefaults& defaults, cookies::Environment environment);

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
    Start readCommands(const std::vector<std::string>& arguments,
                       const std::shared_ptr<DAApplicationStore>& store);
    const std::optional<DASchedule>& schedule() const { return schedule_; }

    // Runs the schedule's actions without asking anything: the cookie action
    // (load and clean), then the maintenance actions, which run side by side.
    // Answers the exit status.
    int runSchedule(cookies::DACookieFilter& filter, const std::shared_ptr<DAApplicationStore>& store);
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
    std::optional<cookies::PropertyList> maintenanceManifest_;
    std::vector<std::pair<std::string, std::string>> deliveredNotifications_;
};

} // namespace quillmoor
