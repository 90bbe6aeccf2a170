/*
 * Carries what every main screen shares: a badge value with one optional observer, default answers
 * for menu titles, search hooks that only log a warning unless overridden, and a reload that
 * unloads and then loads again on the main queue.
 */
#include "DAScreenController.h"

#include "Log.h"
#include "MainQueue.h"

#include <fmt/format.h>

namespace quillmoor {

namespace {

void logMissingOverride(const std::string& selector) {
    cookies::Log::line(fmt::format(
        "[WARNING] You must implement \"{}\" in your own {} subclass before calling this selector.", selector,
        "DAScreenController"));
}

} // namespace

// An unchanged value returns early, so the observer hears only real changes.
void DAScreenController::setBadgeValue(long value) {
    if (value == badgeValue_) {
        return;
    }
    badgeValue_ = value;
    if (badgeObserver_) {
        badgeObserver_(value);
    }
}

std::optional<std::string> DAScreenController::replacementLabelForMenuItem(const std::string&) const {
    return std::nullopt;
}

void DAScreenController::searchFieldDidUpdateWithTerm(const std::string&, const std::vector<int>&) {
    logMissingOverride("searchFieldDidUpdateWithTerm:searchOptions:");
}

void DAScreenController::endSearchOperation() {
    logMissingOverride("endSearchOperation");
}

void DAScreenController::reloadController() {
    auto& main = cookies::MainQueue::shared();
    // Two separate sync calls, so unloading has finished before loading starts.
    main.sync([this] { unloadController(); });
    main.sync([this] { loadController(); });
}

} // namespace quillmoor
