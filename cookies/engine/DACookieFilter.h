#pragma once

#include "DABrowserInstallationObject.h"
#include "DABrowserInstance.h"
#include "DAGlobalDeletionCount.h"
#include "DAOperationQueue.h"
#include "DAUndoManager.h"
#include "Environment.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // On the operation's worker thread, after the cookie went to its module.
    virtual void didRemoveCookie(DACookieFilter&, const DAHTTPCookie&) {}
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
class DACookieFilter : private DAOperationQueueDelegate, private DAUndoManagerDelegate {
  public:
    struct Options {
        Environment environment = Environment::current();
        // Where the profile choices and the local count live (standard defaults when null).
        UserDefaults* defaults = nullptr;
        // The full module list, built anew on every call (default: the built-in
        // modules followed by the plug-ins that load and are installed).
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

    explicit DACookieFilter(Options options);
    ~DACookieFilter() override;
    DACookieFilter(const DACookieFilter&) = delete;
    DACookieFilter& operator=(const DACookieFilter&) = delete;

    // Registry.
    std::vector<DABrowserInstancePtr> currentBrowserInstances() const;
    DABrowserInstancePtr instanceWithName(const std::string& name) const;
    DABrowserInstancePtr instanceWithBrowserID(long browserID) const;
    long browserIDForApplicationName(const std::string& name) const;
    // Installed browsers older than supported, and those known to be insecure.
    std::vector<DABrowserInstallationObjectPtr> outdatedWebBrowsers() const;
    std::vector<DABrowserInstallationObjectPtr> insecureWebBrowsers() const;

    // Reading.
    std::vector<DAHTTPCookie> allCookies() const;
    std::vector<DAHTTPCookie> newCookies();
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

    // Changing stores.
    void removeCookies(const std::vector<DAHTTPCookie>& cookies);
    void removeCookie(const DAHTTPCookie& cookie);
    void insertCookies(const std::vector<DAHTTPCookie>& cookies);
    void insertCookie(const DAHTTPCookie& cookie);
    void cancel();

    // Not owned: a delegate must outlive the filter or clear itself first.
    void setDelegate(DACookieFilterDelegate* delegate) { delegate_.store(delegate); }
    DACookieFilterDelegate* delegate() const { return delegate_.load(); }
    void setMonitorDelegate(DACookieFilterMonitorDelegate* delegate) { monitorDelegate_.store(delegate); }
    DACookieFilterMonitorDelegate* monitorDelegate() const { return monitorDelegate_.load(); }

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

    std::vector<DABrowserInstancePtr> fullModuleList() const;
    void commitDeletionOfCookie(const DAHTTPCookie& cookie);
    void commitInsertionOfCookie(const DAHTTPCookie& cookie);
    // The operation that commits one removal or insertion, named after the cookie.
    DAOperationPtr commitOperation(const DAHTTPCookie& cookie, bool removal);
    void enqueueBatch(const std::vector<DAHTTPCookie>& cookies, const char* label, bool removal);
    void incrementLocalDeletionCount(std::int64_t amount);
    void pauseMonitoring();
    void resumeMonitoring();
    void resumeMonitoringLater();
    void runSingle(const DAHTTPCookie& cookie, bool removal);

    Options options_;
    std::vector<DABrowserInstancePtr> browserInstances_;
    std::unique_ptr<DAOperationQueue> operationQueue_;
    std::unique_ptr<DAUndoManager> undoManager_;
    std::unique_ptr<DACookieDefinitions> definitions_;
    std::unique_ptr<DAGlobalDeletionCount> globalCount_;

    mutable std::mutex seenMutex_;
    std::vector<DAHTTPCookie> cachedCookies_;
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
    std::atomic<int> pendingResumes_{0};
};

} // namespace cookies
