#pragma once

#include "MainThreadProxy.h"
#include "NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cookies {

class KQueueFileWatcher;

// The notifications a watcher delivers; each text equals its name.
inline constexpr const char* FileWatcherRenameNotification = "FileWatcherRenameNotification";
inline constexpr const char* FileWatcherWriteNotification = "FileWatcherWriteNotification";
inline constexpr const char* FileWatcherDeleteNotification = "FileWatcherDeleteNotification";
inline constexpr const char* FileWatcherAttributeChangeNotification =
    "FileWatcherAttributeChangeNotification";
inline constexpr const char* FileWatcherSizeIncreaseNotification = "FileWatcherSizeIncreaseNotification";
inline constexpr const char* FileWatcherLinkCountChangeNotification =
    "FileWatcherLinkCountChangeNotification";
inline constexpr const char* FileWatcherAccessRevocationNotification =
    "FileWatcherAccessRevocationNotification";

// Told, on the main thread, about changes of watched paths.
class KQueueFileWatcherDelegate {
  public:
    virtual ~KQueueFileWatcherDelegate() = default;
    virtual void receivedNotification(KQueueFileWatcher&, const std::string& name, const std::string& path) {
        (void)name;
        (void)path;
    }
};

// Watches files and folders for changes from one thread per watcher, waiting
// at most five seconds at a time. Built over inotify: a watched file is seen
// through its folder, so that the ways databases really change are noticed —
// writes to the file, to its rollback journal ("-journal") and its
// write-ahead log ("-wal"), and the file being replaced by a rename. Each
// change is delivered to the delegate on the main thread (the watcher thread
// waits for it) and, when there is no delegate or `alwaysNotify` is set,
// posted to the workspace notification centre with the watcher as object and
// {"path": path}.
class KQueueFileWatcher {
  public:
    // The event flags, in the order their names are delivered.
    enum Event : unsigned {
        Rename = 1u << 0,
        Write = 1u << 1,
        Delete = 1u << 2,
        AttributeChange = 1u << 3,
        SizeIncrease = 1u << 4,
        LinkCountChange = 1u << 5,
        AccessRevocation = 1u << 6,
    };
    static constexpr unsigned kDefaultEvents = Rename | Write | Delete | AttributeChange;

    // The watcher of the process, made on first use.
    static KQueueFileWatcher& sharedFileWatcher();
    // Where notifications are posted when no delegate takes them.
    static NotificationCenter& workspaceNotificationCenter();

    // Starts the watcher thread; without a kernel queue nothing is watched.
    explicit KQueueFileWatcher(std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~KQueueFileWatcher();
    KQueueFileWatcher(const KQueueFileWatcher&) = delete;
    KQueueFileWatcher& operator=(const KQueueFileWatcher&) = delete;

    void addPath(const std::filesystem::path& path) { addPathToQueue(path, kDefaultEvents); }
    void addPathToQueue(const std::filesystem::path& path) { addPathToQueue(path, kDefaultEvents); }
    // A file that does not exist yet is watched from its nearest existing
    // folder, and its creation is a write; a path none of whose folders can
    // be watched is not watched.
    void addPathToQueue(const std::filesystem::path& path, unsigned events);
    void removePath(const std::filesystem::path& path) { removePathFromQueue(path); }
    void removePathFromQueue(const std::filesystem::path& path);
    void removeAllPathsFromQueue();
    std::vector<std::string> watchedPaths() const;

    // Not owned; setting it replaces the main-thread proxy (none for null).
    void setDelegate(KQueueFileWatcherDelegate* delegate);
    KQueueFileWatcherDelegate* delegate() const;
    bool alwaysNotify() const { return alwaysNotify_.load(); }
    void setAlwaysNotify(bool value) { alwaysNotify_.store(value); }
    int queueFD() const { return queueFD_; }
    std::string description() const;

    // The names of the flags, in delivery order.
    static std::vector<std::string> namesOfEvents(unsigned events);

  private:
    struct Watch {
        std::string path;
        unsigned events = 0;
        int descriptor = -1; // of the path itself (a folder) or of `anchor`
        bool isFolder = false;
        // The folder watched for a file: its own, or the nearest existing
        // one above it while it has none yet.
        std::filesystem::path anchor;
    };
    // Watches the nearest existing folder of a file; answers whether the
    // watch changed (the file's folder may exist by now).
    bool reanchor(Watch& watch);
    void run();
    void handle(int descriptor, std::uint32_t mask, const std::string& name,
                std::vector<std::pair<std::string, unsigned>>& changes);
    void deliver(const std::string& name, const std::string& path);
    void release(int descriptor);

    std::chrono::milliseconds wait_;
    int queueFD_ = -1;
    int wakeFD_ = -1;
    mutable std::mutex mutex_;
    std::vector<Watch> watches_;
    KQueueFileWatcherDelegate* delegate_ = nullptr;
    std::shared_ptr<MainThreadProxy<KQueueFileWatcherDelegate>> delegateProxy_;
    std::atomic<bool> alwaysNotify_{false};
    std::atomic<bool> keepThreadRunning_{true};
    std::thread thread_;
};

} // namespace cookies
