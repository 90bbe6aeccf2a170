#include "DAMaintenanceController.h"

#include "DACookieFilter.h"
#include "DispatchQueue.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "MainQueue.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace cookies {

namespace {

namespace fs = std::filesystem;
using Clock = DAMaintenanceController::Clock;

constexpr const char* kClassName = "DAMaintenanceController";
constexpr unsigned long kHistoryTask = 3;
constexpr unsigned long kDownloadsTask = 4;

// Runs of every controller of the process add to the same user default; the
// read-add-write of two overlapping runs must not lose either's bytes.
std::mutex& bytesCountMutex() {
    static std::mutex mutex;
    return mutex;
}

Clock::time_point timePointOf(const struct statx_timestamp& stamp) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

// When an item (not what a link points to) was created: its birth time where
// the file system records one (statx), else its last modification time.
std::optional<Clock::time_point> creationDate(const fs::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) == 0) {
        return timePointOf((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime);
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// The size attribute of the item itself (a link is not followed); 0 when it
// cannot be read.
std::uint64_t itemSize(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// Entries created before this time are old enough to go. Ages beyond a few
// centuries are cut there, so that the conversion cannot overflow.
Clock::time_point ageThreshold(Clock::time_point now, double maximumAge) {
    const double seconds = std::clamp(maximumAge, 0.0, 1e10);
    return now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool isDownloadsFolder(std::string location) {
    while (location.size() > 1 && location.back() == '/') {
        location.pop_back();
    }
    return fs::path(location).filename() == "Downloads";
}

// The files below a folder, hidden items skipped (hidden folders are not
// entered) and links not followed. Under the downloads age rule the walk
// stays in the folder and counts only items created before `threshold`.
std::uint64_t folderSize(const fs::path& folder, bool downloadsAgeRule, Clock::time_point threshold) {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code typeError;
        const bool isFolder = it->symlink_status(typeError).type() == fs::file_type::directory;
        const bool hidden = path.filename().string().starts_with(".");
        if (isFolder && (hidden || downloadsAgeRule)) {
            it.disable_recursion_pending();
        }
        if (hidden) {
            continue;
        }
        if (downloadsAgeRule) {
            const auto created = creationDate(path);
            if (!created || *created >= threshold) {
                continue;
            }
        }
        if (it->symlink_status(typeError).type() == fs::file_type::regular) {
            total += itemSize(path);
        }
    }
    return total;
}

DAError fileError(const std::error_code& ec, const fs::path& path, const char* failure) {
    DAError error;
    error.domain = "NSPOSIXErrorDomain";
    error.code = ec.value();
    error.userInfo.set(DALocalizedDescriptionKey,
                       fmt::format("\"{}\" couldn't be {}: {}", path.string(), failure, ec.message()));
    error.userInfo.set("NSFilePath", path.string());
    return error;
}

DAError nothingToCleanError() {
    DAError error;
    error.domain = DAMaintenanceControllerErrorDomain;
    error.code = -1;
    error.userInfo.set(DALocalizedDescriptionKey, DAMaintenanceController::kNothingToCleanDescription);
    return error;
}

} // namespace

// Everything a run needs. Queued work holds it, so a run goes on (and its
// last main-queue callback is delivered or dropped) after the controller is
// gone; the controller's destructor clears `owner`, the delegate and the
// completion block.
struct DAMaintenanceController::State {
    using Call = std::function<void(DAMaintenanceController&, DAMaintenanceControllerDelegate&)>;

    explicit State(Options given) : options(std::move(given)) {}

    Options options;
    std::atomic<double> maximumDownloadAge{0};
    // Held while a callback runs, so the controller cannot go away under it.
    // Recursive: a callback may change the delegate or destroy the controller.
    mutable std::recursive_mutex callbackMutex;
    DAMaintenanceController* owner = nullptr;
    DAMaintenanceControllerDelegate* delegate = nullptr;
    std::function<void()> completion;

    UserDefaults& defaults() const {
        return options.defaults != nullptr ? *options.defaults : UserDefaults::standard();
    }

    Clock::time_point now() const { return options.now ? options.now() : Clock::now(); }

    PropertyList manifest() const {
        if (options.manifest) {
            return *options.manifest;
        }
        return LibraryConfiguration::value(options.environment.layout() == Environment::Layout::Linux
                                               ? kMaintenanceManifestLinux
                                               : kMaintenanceManifest);
    }

    std::vector<DAMaintenanceControllerObject> objectsForTask(unsigned long task) const {
        const auto key = manifestKeyForTask(task);
        if (!key) {
            return {};
        }
        const PropertyList locations = manifest()[*key];
        const auto* list = locations.asArray();
        if (list == nullptr) {
            return {};
        }
        // Asking for the modules may run the installation check of every
        // browser: only a location with a placeholder needs them.
        std::vector<DABrowserInstancePtr> modules;
        for (const auto& location : *list) {
            if (location.isString() && location.asString()->find('%') != std::string::npos) {
                modules = options.modules();
                break;
            }
        }
        std::vector<DAMaintenanceControllerObject> objects;
        for (const auto& location : *list) {
            if (const auto* text = location.asString()) {
                objects.emplace_back(*text, task, modules, options.environment);
            }
        }
        return objects;
    }

    static std::uint64_t measure(const std::vector<DAMaintenanceControllerObject>& objects, double maximumAge,
                                 Clock::time_point now) {
        const auto threshold = ageThreshold(now, maximumAge);
        std::uint64_t total = 0;
        for (const auto& object : objects) {
            const fs::path location = object.location();
            std::error_code ec;
            if (object.task() != kHistoryTask && fs::is_directory(location, ec)) {
                total +=
                    folderSize(location, maximumAge > 0 && isDownloadsFolder(object.location()), threshold);
            } else {
                total += itemSize(location);
            }
        }
        return total;
    }

    void addToBytesCount(std::uint64_t bytes) const {
        std::lock_guard lock(bytesCountMutex());
        UserDefaults& store = defaults();
        const std::int64_t total =
            store.integerForKey(kMaintenanceBytesCount) + static_cast<std::int64_t>(bytes);
        store.setObject(kMaintenanceBytesCount, PropertyList(total));
    }

    static void post(const std::shared_ptr<State>& state, Call call) {
        MainQueue::shared().async([state, call = std::move(call)] {
            std::lock_guard lock(state->callbackMutex);
            if (state->owner != nullptr && state->delegate != nullptr) {
                call(*state->owner, *state->delegate);
            }
        });
    }

    static void postError(const std::shared_ptr<State>& state, const DAError& error) {
        Log::error(kClassName, error.localizedDescription(), error.domain, error.code);
        post(state, [error](DAMaintenanceController& controller, DAMaintenanceControllerDelegate& listener) {
            listener.didEncounterError(controller, error);
        });
    }

    // Empties one location. A folder keeps itself and loses its direct
    // entries (hidden ones too; a subfolder goes whole, a link goes without
    // what it points to); a file or link is removed. A location that is a
    // link to a folder is cleaned as that folder. Answers the last error met,
    // or nothing; `existed` tells whether there was anything at the location.
    static std::optional<DAError> clean(const DAMaintenanceControllerObject& object, double maximumAge,
                                        Clock::time_point threshold, bool& existed) {
        const fs::path location = object.location();
        std::error_code ec;
        existed = fs::exists(fs::symlink_status(location, ec));
        if (!existed) {
            return std::nullopt;
        }
        std::optional<DAError> lastError;
        if (fs::is_directory(location, ec)) {
            std::vector<fs::path> entries;
            std::error_code listError;
            for (fs::directory_iterator it(location, listError), end; !listError && it != end;
                 it.increment(listError)) {
                entries.push_back(it->path());
            }
            if (listError) {
                lastError = fileError(listError, location, "listed");
            }
            const bool ageRule = object.task() == kDownloadsTask && maximumAge > 0;
            for (const auto& entry : entries) {
                if (ageRule) {
                    const auto created = creationDate(entry);
                    if (!created || *created >= threshold) {
                        continue;
                    }
                }
                std::error_code removeError;
                fs::remove_all(entry, removeError);
                if (removeError) {
                    lastError = fileError(removeError, entry, "removed");
                }
            }
        } else {
            std::error_code removeError;
            fs::remove(location, removeError);
            if (removeError) {
                lastError = fileError(removeError, location, "removed");
            }
        }
        return lastError;
    }

    static void run(const std::shared_ptr<State>& state, unsigned long task) {
        post(state, [](DAMaintenanceController& controller, DAMaintenanceControllerDelegate& listener) {
            listener.didStart(controller);
        });
        const double maximumAge = state->maximumDownloadAge.load();
        const auto now = state->now();
        const auto objects = state->objectsForTask(task);
        // What is found is counted before anything goes, so the total counts
        // what was there, not what could be removed.
        if (manifestKeyForTask(task)) {
            state->addToBytesCount(measure(objects, maximumAge, now));
        }
        if (objects.empty()) {
            postError(state, nothingToCleanError());
        }
        const auto threshold = ageThreshold(now, maximumAge);
        for (const auto& object : objects) {
            bool existed = false;
            const auto error = clean(object, maximumAge, threshold, existed);
            if (!existed) {
                continue;
            }
            post(state, [location = object.location()](DAMaintenanceController& controller,
                                                       DAMaintenanceControllerDelegate& listener) {
                listener.didProcessPath(controller, location);
            });
            if (error) {
                postError(state, *error);
            }
        }
        MainQueue::shared().async([state] {
            std::lock_guard lock(state->callbackMutex);
            // A copy: the block may replace itself or destroy the controller.
            if (const auto block = state->completion) {
                block();
            }
            if (state->owner != nullptr && state->delegate != nullptr) {
                state->delegate->didFinish(*state->owner);
            }
        });
    }
};

DAMaintenanceController::Options DAMaintenanceController::Options::forFilter(const DACookieFilter& filter) {
    Options options;
    options.environment = filter.environment();
    options.modules = [&filter] { return filter.currentBrowserInstances(); };
    return options;
}

DAMaintenanceController::DAMaintenanceController() : DAMaintenanceController(Options{}) {}

DAMaintenanceController::DAMaintenanceController(Options options)
    : state_(std::make_shared<State>(std::move(options))) {
    if (!state_->options.modules) {
        state_->options.modules = [] { return DACookieFilter::sharedFilter().currentBrowserInstances(); };
    }
    state_->owner = this;
}

DAMaintenanceController::~DAMaintenanceController() {
    std::lock_guard lock(state_->callbackMutex);
    state_->owner = nullptr;
    state_->delegate = nullptr;
    state_->completion = nullptr;
}

void DAMaintenanceController::setDelegate(DAMaintenanceControllerDelegate* delegate) {
    std::lock_guard lock(state_->callbackMutex);
    state_->delegate = delegate;
}

DAMaintenanceControllerDelegate* DAMaintenanceController::delegate() const {
    std::lock_guard lock(state_->callbackMutex);
    return state_->delegate;
}

void DAMaintenanceController::setMaximumDownloadAge(double seconds) {
    state_->maximumDownloadAge.store(seconds);
}

double DAMaintenanceController::maximumDownloadAge() const {
    return state_->maximumDownloadAge.load();
}

void DAMaintenanceController::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(state_->callbackMutex);
    state_->completion = std::move(block);
}

std::function<void()> DAMaintenanceController::completionBlock() const {
    std::lock_guard lock(state_->callbackMutex);
    return state_->completion;
}

void DAMaintenanceController::maintainSystemWithTask(unsigned long task) {
    queue_.async([state = state_, task] { State::run(state, task); });
}

void DAMaintenanceController::waitUntilFinished() {
    queue_.waitUntilIdle();
}

std::uint64_t DAMaintenanceController::statusForTask(unsigned long task) const {
    return State::measure(state_->objectsForTask(task), state_->maximumDownloadAge.load(), state_->now());
}

std::string DAMaintenanceController::totalSpaceFreed() const {
    const std::int64_t total = state_->defaults().integerForKey(kMaintenanceBytesCount);
    return localizedStringFromFileSize(total > 0 ? static_cast<std::uint64_t>(total) : 0);
}

std::string DAMaintenanceController::localizedStringFromFileSize(std::uint64_t bytes) {
    if (bytes <= 1022) {
        return fmt::format("{} bytes", bytes);
    }
    const double kilobytes = static_cast<double>(bytes) / 1024.0;
    if (kilobytes < 1023) {
        return fmt::format("{:.1f} KB", kilobytes);
    }
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    if (megabytes < 1023) {
        return fmt::format("{:.2f} MB", megabytes);
    }
    return fmt::format("{:.2f} GB", megabytes / 1024.0);
}

std::optional<std::string> DAMaintenanceController::manifestKeyForTask(unsigned long task) {
    switch (task) {
    case 1:
        return kCacheLocations;
    case 2:
        return kLocalStorageLocations;
    case 3:
        return kHistoryLocations;
    case 4:
        return kDownloadsLocations;
    default:
        return std::nullopt;
    }
}

PropertyList DAMaintenanceController::manifest() const {
    return state_->manifest();
}

std::vector<DAMaintenanceControllerObject>
DAMaintenanceController::locationObjectsForTask(unsigned long task) const {
    return state_->objectsForTask(task);
}

} // namespace cookies
