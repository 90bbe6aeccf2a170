/*
 * Watches paths through one inotify queue read by a background thread. addPathToQueue records each
 * path in watches_ under mutex_, watching a folder directly and a file through its folder or its
 * nearest existing ancestor. run waits on the queue and on an eventfd that only wakes it for
 * shutdown, drains events until they settle, and handle turns each event into flags per path. Each
 * flag's name then goes to the delegate's main-thread proxy and, with no delegate or with
 * alwaysNotify set, to the workspace notification centre.
 */
#include "KQueueFileWatcher.h"

#include "Log.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace cookies {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClassName = "KQueueFileWatcher";
// The self events let one kernel watch serve both a watched folder and the files inside it.
constexpr std::uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A burst of changes (one database transaction writes many times) is
// gathered until the folder has been quiet this long, at most for a second.
constexpr int kSettleMilliseconds = 100;
constexpr int kSettleRounds = 10;

// namesOfEvents walks this table in order; for example, flags Write|Rename (3) give the Rename
// name first and then the Write name.
const std::pair<unsigned, const char*> kNames[] = {
    {KQueueFileWatcher::Rename, FileWatcherRenameNotification},
    {KQueueFileWatcher::Write, FileWatcherWriteNotification},
    {KQueueFileWatcher::Delete, FileWatcherDeleteNotification},
    {KQueueFileWatcher::AttributeChange, FileWatcherAttributeChangeNotification},
    {KQueueFileWatcher::SizeIncrease, FileWatcherSizeIncreaseNotification},
    {KQueueFileWatcher::LinkCountChange, FileWatcherLinkCountChangeNotification},
    {KQueueFileWatcher::AccessRevocation, FileWatcherAccessRevocationNotification},
};

// The flags an event of a folder's entry means for a watched file in it.
unsigned fileEvents(std::uint32_t mask, const std::string& entry, const std::string& file) {
    // entry is the name the event carries within the folder; the file's own entry takes every kind
    // of change, while other entries count only as its SQLite companions below.
    if (entry == file) {
        unsigned events = 0;
        if ((mask & IN_MOVED_FROM) != 0) {
            events |= KQueueFileWatcher::Rename;
        }
        // Written in place, or replaced by another file (created or renamed
        // onto the path): either way what the path holds changed.
        if ((mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO)) != 0) {
            events |= KQueueFileWatcher::Write;
        }
        if ((mask & IN_DELETE) != 0) {
            events |= KQueueFileWatcher::Delete;
        }
        if ((mask & IN_ATTRIB) != 0) {
            events |= KQueueFileWatcher::AttributeChange;
        }
        return events;
    }
    // SQLite changes a database through its journal or write-ahead log.
    if ((entry == file + "-journal" || entry == file + "-wal") &&
        (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        return KQueueFileWatcher::Write;
    }
    return 0;
}

// The flags an event means for a watched folder.
unsigned folderEvents(std::uint32_t mask, const std::string& entry) {
    unsigned events = 0;
    if ((mask & IN_MOVE_SELF) != 0) {
        events |= KQueueFileWatcher::Rename;
    }
    if ((mask & IN_DELETE_SELF) != 0) {
        events |= KQueueFileWatcher::Delete;
    }
    // An empty entry means the event concerns the folder itself; an attribute change of an entry
    // inside is not reported.
    if (entry.empty() && (mask & IN_ATTRIB) != 0) {
        events |= KQueueFileWatcher::AttributeChange;
    }
    // Any change to an entry inside the folder counts as a Write of the folder.
    if (!entry.empty() &&
        (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
        events |= KQueueFileWatcher::Write;
    }
    return events;
}

} // namespace

KQueueFileWatcher& KQueueFileWatcher::sharedFileWatcher() {
    // A function-local static is built once, on the first call; its destructor at exit stops and
    // joins the thread.
    static KQueueFileWatcher watcher;
    return watcher;
}

NotificationCenter& KQueueFileWatcher::workspaceNotificationCenter() {
    static NotificationCenter center;
    return center;
}

KQueueFileWatcher::KQueueFileWatcher(std::chrono::milliseconds wait) : wait_(wait) {
    queueFD_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFD_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // When either descriptor fails no thread starts, so nothing is ever delivered.
    if (queueFD_ < 0 || wakeFD_ < 0) {
        Log::message(kClassName, fmt::format("No file watcher: {}", std::strerror(errno)));
        return;
    }
    // The thread captures this, which is why copying is deleted.
    thread_ = std::thread([this] { run(); });
}

KQueueFileWatcher::~KQueueFileWatcher() {
    // The flag is cleared before the eventfd wakes the poll, so run leaves at once instead of
    // after up to wait_, and the descriptors are closed only after the join, so the thread never
    // reads a closed one.
    keepThreadRunning_.store(false);
    if (wakeFD_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFD_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    setDelegate(nullptr);
    if (queueFD_ >= 0 && ::close(queueFD_) != 0) {
        Log::line(fmt::format("release: Couldn't close main kqueue ({})", errno));
    }
    if (wakeFD_ >= 0) {
        ::close(wakeFD_);
    }
}

void KQueueFileWatcher::addPathToQueue(const fs::path& path, unsigned events) {
    if (queueFD_ < 0) {
        return;
    }
    std::error_code error;
    // The error_code form makes a missing path count as a file without throwing.
    const bool isFolder = fs::is_directory(path, error);
    Watch watch{path.string(), events, -1, isFolder, isFolder ? path : path.parent_path()};
    if (isFolder) {
        watch.descriptor = ::inotify_add_watch(queueFD_, path.c_str(), kMask);
    } else {
        // With the descriptor still -1, reanchor always tries to add a watch, starting from the
        // file's parent.
        reanchor(watch);
    }
    // A path whose folder cannot be watched is dropped here and never recorded.
    if (watch.descriptor < 0) {
        return;
    }
    // inotify gives the same descriptor for the same folder, so watches on files of one folder
    // share it.
    std::lock_guard lock(mutex_);
    watches_.push_back(std::move(watch));
}

// Climbs from the file's parent to the first existing folder; for /a/b/c.db with only /a present
// the anchor is /a, and once b is created the IN_CREATE on /a moves it to /a/b.
bool KQueueFileWatcher::reanchor(Watch& watch) {
    std::error_code error;
    auto folder = fs::path(watch.path).parent_path();
    while (!folder.empty() && !fs::is_directory(folder, error)) {
        if (folder == folder.parent_path()) {
            return false;
        }
        folder = folder.parent_path();
    }
    // Already anchored at this folder: nothing to add.
    if (watch.descriptor >= 0 && folder == watch.anchor) {
        return false;
    }
    const int descriptor = ::inotify_add_watch(queueFD_, folder.c_str(), kMask);
    if (descriptor < 0) {
        return false;
    }
    const int previous = watch.descriptor;
    watch.anchor = folder;
    watch.descriptor = descriptor;
    // The watch already holds the new descriptor, so release looks only at other watches when it
    // decides whether to drop the old one.
    if (previous >= 0 && previous != descriptor) {
        release(previous);
    }
    return true;
}

// Drops the kernel watch only after a scan of watches_ finds no remaining user; EINVAL, when the
// kernel no longer holds the descriptor, is not logged.
void KQueueFileWatcher::release(int descriptor) {
    // Called with the lock held: the folder stays watched while another path uses it.
    for (const auto& watch : watches_) {
        if (watch.descriptor == descriptor) {
            return;
        }
    }
    if (::inotify_rm_watch(queueFD_, descriptor) != 0 && errno != EINVAL) {
        Log::line(fmt::format("removePathFromQueue: Couldn't close file descriptor ({})", errno));
    }
}

void KQueueFileWatcher::removePathFromQueue(const fs::path& path) {
    std::lock_guard lock(mutex_);
    for (auto watch = watches_.begin(); watch != watches_.end();) {
        // Paths are compared as exact strings, so "a/b" and "a/b/" differ; every entry with the
        // path is removed.
        if (watch->path == path.string()) {
            const int descriptor = watch->descriptor;
            // Erasing first keeps the removed entry out of release's scan.
            watch = watches_.erase(watch);
            release(descriptor);
        } else {
            ++watch;
        }
    }
}

void KQueueFileWatcher::removeAllPathsFromQueue() {
    std::lock_guard lock(mutex_);
    // Moving the list out first lets each release scan an empty list and remove every kernel
    // watch; a descriptor shared by several watches is removed again, and that repeat ends in
    // EINVAL, which is not logged.
    auto watches = std::move(watches_);
    watches_.clear();
    for (const auto& watch : watches) {
        release(watch.descriptor);
    }
}

std::vector<std::string> KQueueFileWatcher::watchedPaths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& watch : watches_) {
        paths.push_back(watch.path);
    }
    return paths;
}

void KQueueFileWatcher::setDelegate(KQueueFileWatcherDelegate* delegate) {
    std::lock_guard lock(mutex_);
    // deliver copies the proxy under the lock and uses it after unlocking, so a delivery in flight
    // may still hold the old one; it is invalidated rather than only dropped.
    if (delegateProxy_) {
        delegateProxy_->invalidate();
    }
    delegate_ = delegate;
    delegateProxy_ =
        delegate ? std::make_shared<MainThreadProxy<KQueueFileWatcherDelegate>>(delegate) : nullptr;
}

KQueueFileWatcherDelegate* KQueueFileWatcher::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::string KQueueFileWatcher::description() const {
    std::string paths;
    // watchedPaths takes mutex_ itself, so this must not run while the lock is held.
    for (const auto& path : watchedPaths()) {
        paths += (paths.empty() ? "" : ", ") + path;
    }
    return fmt::format("KQueueFileWatcher {{ watchedPaths = ({}), alwaysNotify = {} }}", paths,
                       alwaysNotify() ? "YES" : "NO");
}

std::vector<std::string> KQueueFileWatcher::namesOfEvents(unsigned events) {
    std::vector<std::string> names;
    for (const auto& [flag, name] : kNames) {
        if ((events & flag) != 0) {
            names.emplace_back(name);
        }
    }
    return names;
}

void KQueueFileWatcher::handle(int descriptor, std::uint32_t mask, const std::string& name,
                               std::vector<std::pair<std::string, unsigned>>& changes) {
    // Several watches may share a descriptor, so every watch is checked and each one that matches
    // adds its own path.
    std::lock_guard lock(mutex_);
    for (auto& watch : watches_) {
        if (watch.descriptor != descriptor) {
            continue;
        }
        unsigned events = 0;
        // The anchor differs from the file's parent only while that folder does not exist yet.
        if (!watch.isFolder && watch.anchor != fs::path(watch.path).parent_path()) {
            // A folder on the way to a file that does not exist yet: follow
            // the folders as they appear; the file appearing is a write.
            if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0 && reanchor(watch)) {
                std::error_code error;
                // The folders and the file may appear together, so the file is checked right away;
                // its appearance counts only if Write was asked for.
                if (fs::exists(watch.path, error)) {
                    events = Write & watch.events;
                }
            }
        } else {
            events = (watch.isFolder ? folderEvents(mask, name)
                                     : fileEvents(mask, name, fs::path(watch.path).filename().string())) &
                     watch.events;
        }
        if (events == 0) {
            continue;
        }
        // Flags of one path merge within a burst: a write to "Cookies" followed by one to
        // "Cookies-wal" gives a single Write entry.
        bool merged = false;
        for (auto& [path, flags] : changes) {
            if (path == watch.path) {
                flags |= events;
                merged = true;
            }
        }
        if (!merged) {
            changes.emplace_back(watch.path, events);
        }
    }
}

void KQueueFileWatcher::deliver(const std::string& name, const std::string& path) {
    std::shared_ptr<MainThreadProxy<KQueueFileWatcherDelegate>> proxy;
    {
        std::lock_guard lock(mutex_);
        // The proxy is used only after unlocking, so a main-thread delegate that calls addPath or
        // removePath while the watcher thread waits cannot block on mutex_.
        proxy = delegateProxy_;
    }
    if (proxy) {
        // name and path are captured by reference, which holds because the watcher thread waits
        // for the call; the second callable tells the proxy whether the watcher is still running.
        proxy->perform(
            [&](KQueueFileWatcherDelegate& target) { target.receivedNotification(*this, name, path); },
            [this] { return keepThreadRunning_.load(); });
        if (!alwaysNotify()) {
            return;
        }
    }
    // Reached when there is no delegate, or after the delegate when alwaysNotify is set.
    auto info = PropertyList::dictionary();
    info.set("path", path);
    workspaceNotificationCenter().post(Notification{name, this, std::move(info)});
}

void KQueueFileWatcher::run() {
    // Aligned so that each event can be read in place.
    alignas(inotify_event) char buffer[16 * 1024];
    while (keepThreadRunning_.load()) {
        try {
            pollfd requests[2] = {{queueFD_, POLLIN, 0}, {wakeFD_, POLLIN, 0}};
            // A timeout, an error or a wake-up alone starts the loop over; the eventfd is never
            // read, since once written it only has to break this poll at shutdown.
            if (::poll(requests, 2, static_cast<int>(wait_.count())) <= 0 ||
                (requests[0].revents & POLLIN) == 0) {
                continue;
            }
            std::vector<std::pair<std::string, unsigned>> changes;
            for (int round = 0; round < kSettleRounds && keepThreadRunning_.load(); ++round) {
                ssize_t length = 0;
                // The queue is non-blocking, so reading stops once it is empty; each record is the
                // header followed by len bytes of name padded with NULs, which
                // std::string(event->name) cuts off.
                while ((length = ::read(queueFD_, buffer, sizeof buffer)) > 0) {
                    for (char* at = buffer; at < buffer + length;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(at);
                        handle(event->wd, event->mask,
                               event->len > 0 ? std::string(event->name) : std::string(), changes);
                        at += sizeof(inotify_event) + event->len;
                    }
                }
                pollfd quiet{queueFD_, POLLIN, 0};
                // Waits up to 100 ms for more events and stops as soon as none come; a writer that
                // keeps going for three seconds is cut after ten rounds, and its later writes go
                // into the next burst.
                if (::poll(&quiet, 1, kSettleMilliseconds) <= 0) {
                    break;
                }
            }
            // Delivery comes only after the burst settles: one call per flag name per path, in
            // flag order.
            for (const auto& [path, flags] : changes) {
                for (const auto& name : namesOfEvents(flags)) {
                    if (keepThreadRunning_.load()) {
                        deliver(name, path);
                    }
                }
            }
        } catch (const std::exception& exception) {
            // A throw from handling or delivering ends only this burst; the loop then polls again.
            Log::message(kClassName, exception.what());
        }
    }
}

} // namespace cookies
