/*
 * Stands in for a job scheduler by keeping, under one mutex, the ordered list of submit and remove
 * requests and the set of loaded labels; requests() and loadedLabels() hand back copies.
 */
#include "LaunchdStandIn.h"

#include <fmt/format.h>

namespace cookies {

std::optional<DAError> LaunchdStandIn::submitJob(const PropertyList& job) {
    const auto label = job["Label"].stringValue();
    std::lock_guard lock(mutex_);
    // Recorded before any check, so a rejected submit, even one without a label, still appears in
    // requests().
    requests_.push_back("submit " + label);
    if (label.empty()) {
        return error(1, "The job has no label.");
    }
    // launchd refuses a second job of the same label.
    if (!loaded_.insert(label).second) {
        return error(17, fmt::format("A job labelled \"{}\" is loaded already.", label));
    }
    return std::nullopt;
}

std::optional<DAError> LaunchdStandIn::removeJob(const std::string& label) {
    std::lock_guard lock(mutex_);
    requests_.push_back("remove " + label);
    // erase answers how many labels it removed, so zero means none was loaded.
    if (loaded_.erase(label) == 0) {
        return error(3, fmt::format("No job labelled \"{}\" is loaded.", label));
    }
    return std::nullopt;
}

bool LaunchdStandIn::isJobLoaded(const std::string& label) {
    std::lock_guard lock(mutex_);
    return loaded_.count(label) != 0;
}

std::vector<std::string> LaunchdStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::set<std::string> LaunchdStandIn::loadedLabels() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

} // namespace cookies
