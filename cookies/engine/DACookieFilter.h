#pragma once

#include "DABrowserInstallationObject.h"
#include "DABrowserInstance.h"
#include "DAGlobalDeletionCount.h"
#include "DAOperationQueue.h"
#include "DAUndoManager.h"
#include "Environment.h"
#include "KQueueFileWatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cookies {

class DACookieFilter;
class DACookieDefinitions;
class DispatchQueue;
class HTTPClient;
class UserDefaults;

// Told about removal and insertion batches. Every callback is optional.
class DACookieFilterDelegate {
  public:
    virtual ~DACookieFilterDelegate() = default;
    // On the caller's thread, before anything is queued.
    virtual void didStartProcessing(DACookieFilter&) {}
    // On the operation's worker thread, for each cookie that really left its
    // store.
    virtual void didRemoveCookie(DACookieFilter&, const DAHTTPCookie&) {}
    // On the operation's worker thread, for each cookie that really entered
    // its store.
    virtual void didInsertCookie(DACookieFilter&, const DAHTTPCookie&) {}
    // On the operation's worker thread, for each cookie whose store did not
    // change: it was not there (removal) or there already (insertion), or
    // the change failed (the outcome says why).
    virtual void didNotChangeCookie(DACookieFilter&, const DAHTTPCookie&, const DAChangeOutcome&) {}
    // On the thread that finished the batch (and once more after a cancel).
    virtual void didFinishProcessing(DACookieFilter&) {}
};

// Told about cookies that appeared in the stores.
class DACookieFilterMonitorDelegate {
  public:
    virtual ~DACookieFilterMonitorDelegate() = default;
    virtual void didUpdateCookies(DACookieFilter&, const std::vector<DAHTTPCookie>&) {}
};

// Pauses and resumes the watching of the stores around the filter's own writes.
class DAStoreMonitorControl {
  public:
    virtual ~DAStoreMonitorControl() = default;
    virtual void pauseMonitoring() = 0;
    virtual void resumeMonitoring() = 0;
};

// The front door of the library: the installed browser modules, all cookies
// and the new ones, classification, and removal and insertion of cookies
// routed to the module whose browser ID a cookie carries.
class DACookieFilter : private DAOperationQueueDelegate,
                       private DAUndoManagerDelegate,
                       private KQueueFileWatcherDelegate {
  public:
    struct Options {
        Environment environment = Environment::current();
        // Where the profile choices and the local count live (standard defaults when null).
        UserDefaults* defaults = nullptr;
        // The full module list, built anew on every call (default: the built-in
        // modules followed by the plug-ins that load and are installed). The
        // filter asks for it once and keeps the installed ones as a snapshot
        // until refreshBrowserInstances().
        std::function<std::vector<DABrowserInstancePtr>()> modules;
        // Whether a module's browser is installed and supported (default: the
        // installation check with status 1).
        std::function<bool(DABrowserInstance&)> isInstalled;
        // Where definitions are installed (default: the program data folder) and
        // the shipped fallback (default: the library's "Filter.dat").
        std::optional<std::filesystem::path> applicationSupportDirectory;
        std::optional<std::filesystem::path> shippedDefinitions;
        // The client for the maker's web service (default: one with the
        // environment's cache folder) and its settings (default: configuration).
        std::shared_ptr<HTTPClient> httpClient;
        std::optional<DAGlobalDeletionCount::Settings> serverSettings;
        // The store watcher's pause/resume control, when there is one.
        std::shared_ptr<DAStoreMonitorControl> monitor;
        // How long after a batch monitoring resumes.
        std::chrono::milliseconds monitorResumeDelay{5000};
    };

    // The one filter of the process, created on first use from the current environment.
    static DACookieFilter& sharedFilter();

    // The reason the library refuses to run on this platform (newer than it
    // was made for), logged; nothing when it may run. For the program's start.
    static std::optional<std::string> unsupportedOperatingSystemDescription();

    // Cheap: reads no store and reaches no network until asked to.
    explicit DACookieFilter(Options options);
    ~DACookieFilter() override;
    DACookieFilter(const DACookieFilter&) = delete;
    DACookieFilter& operator=(const DACookieFilter&) = delete;

    // Registry: the installed modules, found once and kept until refreshed.
    std::vector<DABrowserInstancePtr> currentBrowserInstances() const;
    // Finds the installed modules again (after browsers were installed or removed).
    void refreshBrowserInstances();
    DABrowserInstancePtr instanceWithName(const std::string& name) const;
    DABrowserInstancePtr instanceWithBrowserID(long browserID) const;
    long browserIDForApplicationName(const std::string& name) const;
    // Installed browsers older than supported, and those known to be insecure.
    std::vector<DABrowserInstallationObjectPtr> outdatedWebBrowsers() const;
    std::vector<DABrowserInstallationObjectPtr> insecureWebBrowsers() const;

    // Reading.
    std::vector<DAHTTPCookie> allCookies() const;
    // All cookies, remembered as seen: newCookies() answers those that appear later.
    std::vector<DAHTTPCookie> loadCookies();
    // The cookies in the stores that were not seen before (now seen).
    std::vector<DAHTTPCookie> newCookies();
    // Asks the maker's service for the global deletion count (when enabled).
    void startCountDownload();
    std::vector<DAHTTPCookie> cookiesForBrowser(long browserID) const;
    std::vector<DAHTTPCookie> lastOperationManifest() const;
    float operationProgress() const;
    void openCookieURL(const DAHTTPCookie& cookie) const;

    // Classification.
    bool isAdCookie(const DAHTTPCookie& cookie) const;
    bool isFlashCookie(const DAHTTPCookie& cookie) const;
    bool isLoginCookie(const DAHTTPCookie& cookie) const;
    bool treatInternetPluginsAsTrackingCookies() const { return treatPlugins_.load(); }
    void setTreatInternetPluginsAsTrackingCookies(bool value) { treatPlugins_.store(value); }

    // Definitions.
    DACookieDefinitions& definitions() const { return *definitions_; }
    std::optional<std::string> filterVersion() const;
    std::optional<std::string> filterDate() const;
    bool updateDefinitionsUsingPayload(const std::vector<std::uint8_t>& payload);
    void reloadDefinitions();

    // Counting and undo.
    std::int64_t totalDeletionCount() const;
    std::int64_t globalDeletionCount() const { return globalCount_->globalDeletionCount(); }
    DAGlobalDeletionCount& globalCount() const { return *globalCount_; }
    DAUndoManager& undoManager() const { return *undoManager_; }

    // Changing stores. Batches run on the filter's operation queue, one
    // operation per store batch; the delegate hears of every cookie.
    static constexpr std::size_t kOperationBatchSize = 500;
    void removeCookies(const std::vector<DAHTTPCookie>& cookies);
    void removeCookie(const DAHTTPCookie& cookie);
    // Removes cookies the program put there itself or is about to overwrite
    // (a copy taken back, a cookie a copy replaces): a batch like
    // removeCookies, but no deletion count and no undo entry of the filter's
    // records them, as they are not cleaned away.
    void withdrawCookies(const std::vector<DAHTTPCookie>& cookies);
    void insertCookies(const std::vector<DAHTTPCookie>& cookies);
    void insertCookie(const DAHTTPCookie& cookie);
    void cancel();

    // The program writing stores itself outside a batch (cookies rewritten
    // or added in place): the watching of the stores pauses while the scope
    // lasts, as it does for a batch, and the cookies it names as entered are
    // not reported as new when the stores are read again.
    class OwnWrite {
      public:
        explicit OwnWrite(DACookieFilter& filter);
        ~OwnWrite();
        OwnWrite(const OwnWrite&) = delete;
        OwnWrite& operator=(const OwnWrite&) = delete;
        void entered(const std::vector<DAHTTPCookie>& cookies);

      private:
        DACookieFilter& filter_;
    };

    // Not owned: a delegate must outlive the filter or clear itself first.
    void setDelegate(DACookieFilterDelegate* delegate) { delegate_.store(delegate); }
    DACookieFilterDelegate* delegate() const { return delegate_.load(); }
    void setMonitorDelegate(DACookieFilterMonitorDelegate* delegate) { monitorDelegate_.store(delegate); }
    DACookieFilterMonitorDelegate* monitorDelegate() const { return monitorDelegate_.load(); }

    // Store monitoring: watches every installed module's store with the
    // watcher (which must outlive the filter) and listens to it. A write to a
    // store reads all stores again in the background; cookies not seen
    // before go to the monitor delegate and are posted as
    // DACookieFilterCookiesChangedNotification (object: the filter; user
    // info "kCookies": their property dictionaries). Paused while the filter
    // writes to the stores itself.
    void startMonitoring(KQueueFileWatcher& watcher);
    // True: the filter becomes the watcher's delegate; false: no delegate.
    void setShouldMonitorDatabaseActivity(bool monitor);

    // "<program data folder>", created when missing.
    std::filesystem::path applicationSupportDirectory() const;
    const Environment& environment() const { return options_.environment; }

    // Waits until queued batches, single changes and delayed monitoring
    // resumptions have run (used by tests and at shutdown).
    void waitUntilIdle();

  private:
    void operationQueueDidStart(DAOperationQueue& queue) override;
    void operationQueueDidFinish(DAOperationQueue& queue) override;
    void didUndoObject(DAUndoManager& manager, const DAHTTPCookie& cookie) override;
    void receivedNotification(KQueueFileWatcher& watcher, const std::string& name,
                              const std::string& path) override;
    // Reads the stores and reports the cookies not seen before.
    void reportNewCookies();

    // The installed modules, sorted by name, and by browser ID.
    struct Modules {
        std::vector<DABrowserInstancePtr> installed;
        std::unordered_map<long, DABrowserInstancePtr> byBrowserID;
    };
    std::shared_ptr<const Modules> modules() const;
    std::shared_ptr<const Modules> findModules() const;

    std::vector<DABrowserInstancePtr> fullModuleList() const;
    // Answers how many cookies left their store.
    // Only a counted removal adds to the deletion counts and the undo manager.
    std::size_t commitDeletionOfCookies(const std::vector<DAHTTPCookie>& cookies, bool counted);
    void commitInsertionOfCookies(const std::vector<DAHTTPCookie>& cookies);
    std::vector<DAChangeOutcome> changeInStore(const std::vector<DAHTTPCookie>& cookies, bool removal) const;
    // The operation that commits the removal or insertion of cookies of one
    // browser, named after the first; counted removals of a batch run count
    // towards the global deletion count.
    DAOperationPtr commitOperation(std::vector<DAHTTPCookie> cookies, bool removal, bool countGlobally,
                                   bool counted = true);
    // The cookies in order, split by browser and into batches.
    static std::vector<std::vector<DAHTTPCookie>> batches(const std::vector<DAHTTPCookie>& cookies);
    void enqueueBatch(const std::vector<DAHTTPCookie>& cookies, const char* label, bool removal,
                      bool counted = true);
    void incrementLocalDeletionCount(std::int64_t amount);
    void pauseMonitoring();
    void resumeMonitoring();
    void resumeMonitoringLater();
    void runSingle(const DAHTTPCookie& cookie, bool removal);

    Options options_;
    mutable std::mutex modulesMutex_;
    mutable std::shared_ptr<const Modules> modules_;
    std::unique_ptr<DAOperationQueue> operationQueue_;
    std::unique_ptr<DAUndoManager> undoManager_;
    std::unique_ptr<DACookieDefinitions> definitions_;
    std::unique_ptr<DAGlobalDeletionCount> globalCount_;

    mutable std::mutex seenMutex_;
    // The cookies seen so far; made from the loaded ones the first time new
    // cookies are asked for (a run that never asks needs no set).
    std::unordered_set<DAHTTPCookie> seenCookies_;
    std::vector<DAHTTPCookie> loadedCookies_;
    bool seenFromLoaded_ = false;
    void takeLoadedAsSeen();
    // Cookies removed during the current batch run, for the global count.
    std::atomic<std::uint64_t> removedInRun_{0};
    mutable std::mutex manifestMutex_;
    std::vector<DAHTTPCookie> lastOperationManifest_;

    std::atomic<bool> treatPlugins_{false};
    std::atomic<DACookieFilterDelegate*> delegate_{nullptr};
    std::atomic<DACookieFilterMonitorDelegate*> monitorDelegate_{nullptr};

    // Single removals and insertions each run on a queue of their own that
    // lives until its work is done.
    std::mutex singlesMutex_;
    std::vector<std::shared_ptr<DAOperationQueue>> singles_;
    std::unique_ptr<DispatchQueue> resumeQueue_;
    std::atomic<KQueueFileWatcher*> watcher_{nullptr};
    std::unique_ptr<DispatchQueue> monitorQueue_;
    std::atomic<int> pendingResumes_{0};
    // How many writes hold the watching paused (batches, single changes,
    // the program's own writes): it resumes when the last lets go.
    std::mutex pauseMutex_;
    int pauseDepth_ = 0;
};

} // namespace cookies
