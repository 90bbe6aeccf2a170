#pragma once

#include "DAError.h"
#include "Environment.h"
#include "PropertyList.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cookies {

// The user's per-user job scheduler, fed with launch-agent descriptions: a
// dictionary with "Label", "Disabled", "ProgramArguments" and either
// "StartCalendarInterval" or "RunAtLoad". Each job is also kept as a
// property list in `folder()`, named by the caller.
class LaunchAgents {
  public:
    virtual ~LaunchAgents() = default;

    // The scheduler of the environment's layout: launchd's stand-in for the
    // macos layout, the systemd user manager for the linux layout. `program`
    // is the absolute path of the program the jobs start.
    static std::unique_ptr<LaunchAgents> forEnvironment(const Environment& environment,
                                                        const std::filesystem::path& program);

    // Where the job property lists live.
    virtual std::filesystem::path folder() const = 0;

    // Writes the job's property list (an existing file is replaced) and
    // whatever else the scheduler reads at the next login. False when the
    // file could not be written (logged).
    [[nodiscard]] virtual bool writeJobFile(const std::filesystem::path& file, const PropertyList& job);
    // Deletes the job's property list and everything written with it.
    // False when something that exists could not be deleted (logged).
    [[nodiscard]] virtual bool deleteJobFile(const std::filesystem::path& file);

    // Hands the job to the running scheduler.
    virtual std::optional<DAError> submitJob(const PropertyList& job) = 0;
    // Takes the job with the label out of the running scheduler.
    virtual std::optional<DAError> removeJob(const std::string& label) = 0;
    // Whether the running scheduler holds a job with the label.
    virtual bool isJobLoaded(const std::string& label) = 0;

    // Deletes what the scheduler keeps of our jobs beside the property lists
    // (none for launchd) unless it belongs to one of the job files named;
    // answers the names of what was deleted.
    virtual std::vector<std::string> removeJobsExcept(const std::set<std::string>& jobFileNames) {
        (void)jobFileNames;
        return {};
    }
    // The programs the written jobs start by absolute path (none for launchd,
    // whose jobs name the helper tool on its search path).
    virtual std::set<std::filesystem::path> programsOfJobs() const { return {}; }

    // Why jobs must not be written: the program they start by absolute path
    // could be replaced by another user, who would then run code as this
    // user at every run. Nothing when writing is safe (always for launchd).
    virtual std::optional<std::string> programRefusal() const { return std::nullopt; }

    // Whether written jobs wait for the next login because no scheduler
    // answers now.
    virtual bool takesEffectAtNextLogin() { return false; }

    // "de.quillmoor2.%@.plist" with the label lower-cased and without spaces
    // (a "/" would leave the folder and becomes "%2F").
    static std::string jobFileName(const std::string& label);
    // Whether a file name is one of ours.
    static bool isOwnJobFileName(const std::string& fileName);

    static constexpr const char* kErrorDomain = "LaunchAgentsErrorDomain";
    static DAError error(long code, const std::string& description);
};

} // namespace cookies
