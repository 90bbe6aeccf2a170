#pragma once

#include "LaunchAgents.h"
#include "Systemctl.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace cookies {

// Launch-agent jobs as systemd user units: a job becomes a ".service" that
// runs the program with the job's arguments and, for a calendar job, a
// ".timer" with "OnCalendar=" and "Persistent=true"; a job that runs at load
// is a service wanted by "default.target". Units are named after the job's
// property list ("de.quillmoor2.NAME.service"). Enabling is the "wants" link
// systemd's own enable makes, so the units take effect at the next login
// even when no user manager runs now; when one answers it is reloaded and
// the timer started or stopped.
class SystemdUserJobs : public LaunchAgents {
  public:
    // The argument a 4-weekly job's service runs first ("ExecCondition="):
    // the program exits 0 when the schedule is due.
    static constexpr const char* kDueFlag = "-schedule-due";

    SystemdUserJobs(std::filesystem::path folder, std::filesystem::path unitsFolder,
                    std::filesystem::path program, std::shared_ptr<Systemctl> systemctl);

    // Environment variables the service runs with (the home and layout the
    // job was made for).
    void setServiceEnvironment(std::map<std::string, std::string> variables) {
        serviceEnvironment_ = std::move(variables);
    }

    std::filesystem::path folder() const override { return folder_; }
    const std::filesystem::path& unitsFolder() const { return unitsFolder_; }

    [[nodiscard]] bool writeJobFile(const std::filesystem::path& file, const PropertyList& job) override;
    [[nodiscard]] bool deleteJobFile(const std::filesystem::path& file) override;
    std::optional<DAError> submitJob(const PropertyList& job) override;
    std::optional<DAError> removeJob(const std::string& label) override;
    bool isJobLoaded(const std::string& label) override;
    bool takesEffectAtNextLogin() override;
    // The program is refused when it cannot be found or another user could
    // replace it (see FileOwnership::replaceableByOthers); no unit is
    // written then.
    std::optional<std::string> programRefusal() const override;

    // The unit texts of a job; the timer is empty for a job without a calendar.
    struct Units {
        std::string service;
        std::string timer;
    };
    Units unitsForJob(const PropertyList& job) const;
    // "de.quillmoor2.NAME" of a job file, escaped for a unit name.
    static std::string unitStem(const std::filesystem::path& jobFile);
    // The program named by the "ExecStart=" of each of our services.
    std::set<std::filesystem::path> programsOfJobs() const override;
    // Deletes our units (and their links) that belong to none of the job
    // files; answers the unit file names deleted.
    std::vector<std::string> removeJobsExcept(const std::set<std::string>& jobFileNames) override;

  private:
    std::string execLine(const std::vector<std::string>& words) const;
    std::string stemForLabel(const std::string& label) const;
    bool link(const std::filesystem::path& unit, const std::string& target, bool enabled) const;

    std::filesystem::path folder_;
    std::filesystem::path unitsFolder_;
    std::filesystem::path program_;
    std::shared_ptr<Systemctl> systemctl_;
    std::map<std::string, std::string> serviceEnvironment_;
};

} // namespace cookies
