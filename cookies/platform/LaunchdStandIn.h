#pragma once

#include "LaunchAgents.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cookies {

// launchd where there is none (the macos layout on another system): the job
// files are written as launchd would read them, and the scheduler's
// operations are recorded ("submit LABEL", "remove LABEL") with the labels
// they leave loaded, so the effect of every step can be checked.
class LaunchdStandIn : public LaunchAgents {
  public:
    explicit LaunchdStandIn(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder() const override { return folder_; }
    std::optional<DAError> submitJob(const PropertyList& job) override;
    std::optional<DAError> removeJob(const std::string& label) override;
    bool isJobLoaded(const std::string& label) override;

    // What was asked, in order.
    std::vector<std::string> requests() const;
    // The descriptions of the loaded jobs' labels.
    std::set<std::string> loadedLabels() const;

  private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::set<std::string> loaded_;
};

} // namespace cookies
