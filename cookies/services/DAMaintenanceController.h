#pragma once

#include "DABrowserInstance.h"
#include "DAMaintenanceControllerDelegate.h"
#include "DAMaintenanceControllerObject.h"
#include "DispatchQueue.h"
#include "Environment.h"
#include "PropertyList.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

class DACookieFilter;
class UserDefaults;

inline constexpr const char* DAMaintenanceControllerErrorDomain = "DAMaintenanceControllerErrorDomain";

// Frees disk space by emptying browser caches, local storage, histories and
// old downloads. The locations of each task come from the maintenance
// manifest of the library's configuration. A run measures what it finds,
// adds that to a running total in the user defaults, then deletes, all on a
// background queue of its own; its delegate and completion block are called
// on the main queue.
//
// Tasks: 1 caches, 2 local storage, 3 histories, 4 downloads; any other
// number has no locations.
class DAMaintenanceController {
  public:
    static constexpr const char* kCacheLocations = "kCacheLocations";
    static constexpr const char* kLocalStorageLocations = "kLocalStorageLocations";
    static constexpr const char* kHistoryLocations = "kHistoryLocations";
    static constexpr const char* kDownloadsLocations = "kDownloadsLocations";
    // The configuration keys of the manifest for the macOS and the Linux layout.
    static constexpr const char* kMaintenanceManifest = "kMaintenanceManifest";
    static constexpr const char* kMaintenanceManifestLinux = "kMaintenanceManifestLinux";
    // The user default summing the bytes measured by every run.
    static constexpr const char* kMaintenanceBytesCount = "kMaintenanceBytesCount";
    static constexpr const char* kNothingToCleanDescription = "You have selected nothing to clean.";

    using Clock = std::chrono::system_clock;

    struct Options {
        // Where "~" leads and which layout's manifest applies.
        Environment environment = Environment::current();
        // The browser modules whose profile folders fill the placeholders
        // (default: the shared cookie filter's current list).
        std::function<std::vector<DABrowserInstancePtr>()> modules;
        // Where the running total is kept (default: the standard defaults).
        UserDefaults* defaults = nullptr;
        // The manifest: a dictionary of the four location keys (default: the
        // configuration's manifest for the environment's layout).
        std::optional<PropertyList> manifest;
        // The present time for the downloads age rule (default: the system clock).
        std::function<Clock::time_point()> now;

        // Environment and modules of a cookie filter, which must outlive the controller.
        static Options forFilter(const DACookieFilter& filter);
    };

    DAMaintenanceController();
    explicit DAMaintenanceController(Options options);
    // Clears the delegate and the completion block: runs still going finish
    // their work without calling either.
    ~DAMaintenanceController();
    DAMaintenanceController(const DAMaintenanceController&) = delete;
    DAMaintenanceController& operator=(const DAMaintenanceController&) = delete;

    // Not owned: a delegate must outlive the controller or clear itself first.
    void setDelegate(DAMaintenanceControllerDelegate* delegate);
    DAMaintenanceControllerDelegate* delegate() const;

    // Seconds; 0 or less means no age limit. Applies to the downloads task.
    void setMaximumDownloadAge(double seconds);
    double maximumDownloadAge() const;

    // Called on the main queue at the end of every run, before didFinish.
    void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

    // Starts the task on the controller's queue and returns at once; runs
    // of one controller follow each other.
    void maintainSystemWithTask(unsigned long task);
    // Waits until every run started so far has done its work (its callbacks
    // on the main queue may still be due). An owner whose defaults or filter
    // a run uses calls it before they go.
    void waitUntilFinished();
    // The bytes the task would free now (walks the file system).
    std::uint64_t statusForTask(unsigned long task) const;
    // The running total of measured bytes, formatted.
    std::string totalSpaceFreed() const;

    // "1022 bytes", "1.0 KB", "1.00 MB", "1.00 GB".
    static std::string localizedStringFromFileSize(std::uint64_t bytes);
    // The manifest key of a task's locations; nothing for an unknown task.
    static std::optional<std::string> manifestKeyForTask(unsigned long task);

    // The manifest in use, and the location objects of a task in its order.
    PropertyList manifest() const;
    std::vector<DAMaintenanceControllerObject> locationObjectsForTask(unsigned long task) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    DispatchQueue queue_{"maintainSystemWithTask:"};
};

} // namespace cookies
