/*
 * Gathers the installed browser modules, reads and classifies their cookies, and removes or
 * inserts cookies by routing each one to the module whose browser ID it carries. The module list
 * is found once and kept as a shared snapshot; every lookup by name or ID reads that snapshot
 * until refreshBrowserInstances replaces it. Batch changes are split per browser into chunks that
 * run one at a time on the operation queue, while single changes get a short-lived queue of their
 * own. Every write pauses store monitoring through a depth counter and resumes it after a delay,
 * so the filter's own writes are not reported back. A seen-cookie set, seeded lazily from
 * loadCookies, is shared by newCookies, the commit methods, OwnWrite and reportNewCookies to
 * decide which cookies count as new.
 */
#include "DACookieFilter.h"

#include "DABrowserInstallation.h"
#include "DABuiltInBrowsers.h"
#include "DACookieClassifier.h"
#include "DACookieDefinitions.h"
#include "DACookieFilterConstants.h"
#include "DAPluginHandler.h"
#include "DispatchQueue.h"
#include "DomainTools.h"
#include "ErrorAdditions.h"
#include "FileSystem.h"
#include "HTTPClient.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "NameAdditions.h"
#include "NotificationCenter.h"
#include "SystemVersion.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>

namespace cookies {
namespace {

// Source name passed to Log for messages from this file.
constexpr const char* kClassName = "DACookieFilter";
// Key in the user defaults that holds the local count of removed tracking cookies.
constexpr const char* kTotalDeletionCount = "kTotalDeletionCount";

} // namespace

DACookieFilter& DACookieFilter::sharedFilter() {
    // A function-local static: built from default Options on the first call, with that
    // construction done once even if several threads call at the same time.
    static DACookieFilter filter{Options{}};
    return filter;
}

// The C library's version (major × 100 + minor) stands in for the toolkit build.
std::optional<std::string> DACookieFilter::unsupportedOperatingSystemDescription() {
    // The permitted build comes from the library configuration, 0 when it is unset, and passes
    // through float before it is compared.
    const auto permitted = static_cast<double>(static_cast<float>(
        LibraryConfiguration::value(LibraryConfiguration::kMaximumBuildPermitted).doubleValue(0)));
    const double running = SystemVersion::toolkitVersionNumber();
    // Only a running build strictly greater than the permitted one is refused; an equal build may
    // run.
    if (running <= permitted) {
        return std::nullopt;
    }
    Log::message(kClassName,
                 fmt::format("OS uses AppKit build {:.2f}, but build {:.2f} or lower is expected ...",
                             running, permitted));
    const std::string description = fmt::format(
        "Quillmoor is not yet compatible with OS X {}. Please contact the developer for an up-to-date "
        "version.",
        SystemVersion::operatingSystemVersion().localizedSystemVersion());
    // The same description is both logged as an error and returned to the caller.
    Log::error(kClassName, description, DACookieFilterErrorDomain, -3);
    return description;
}

// Every option left unset is filled with a default here, so all later code can call
// options_.modules, isInstalled and httpClient without checking them.
DACookieFilter::DACookieFilter(Options options) : options_(std::move(options)) {
    const Environment& environment = options_.environment;
    if (!options_.modules) {
        // The lambda captures a copy of the environment and the defaults pointer, so it builds a
        // fresh list on each call. Plug-ins are appended after the built-in modules, and only
        // those that report themselves installed.
        options_.modules = [environment, defaults = options_.defaults] {
            auto modules = builtInBrowserInstances(environment, defaults);
            for (auto& plugin : DAPluginHandler(environment).pluginInstances()) {
                if (plugin->isInstalled()) {
                    modules.push_back(std::move(plugin));
                }
            }
            return modules;
        };
    }
    if (!options_.isInstalled) {
        // A module counts as installed only when an installation record exists and its status
        // equals 1; a missing record means not installed.
        options_.isInstalled = [environment](DABrowserInstance& module) {
            const auto record = DABrowserInstallation(environment).statusOfModule(module);
            return record != nullptr && record->installationStatus() == 1;
        };
    }
    if (!options_.httpClient) {
        options_.httpClient = std::make_shared<HTTPClient>(environment.cachesFolder());
    }
    // The shipped fallback is handed over only when one was given; both branches use the
    // configured directory, or the program data folder when none is set.
    definitions_ =
        options_.shippedDefinitions
            ? std::make_unique<DACookieDefinitions>(
                  options_.applicationSupportDirectory.value_or(options_.environment.programDataFolder()),
                  options_.shippedDefinitions)
            : std::make_unique<DACookieDefinitions>(
                  options_.applicationSupportDirectory.value_or(options_.environment.programDataFolder()));
    resumeQueue_ = std::make_unique<DispatchQueue>("resumeMonitoring");
    monitorQueue_ = std::make_unique<DispatchQueue>("watcher:receivedNotification:forPath:");

    // Registering this object as delegate routes queue start and finish to operationQueueDidStart
    // and operationQueueDidFinish, which pause and resume monitoring around batch runs.
    operationQueue_ = std::make_unique<DAOperationQueue>();
    operationQueue_->setDelegate(this);
    undoManager_ = std::make_unique<DAUndoManager>();
    undoManager_->setDelegate(this);
    // This must come after definitions_ is built, because the default server settings are read
    // using the definitions' API key.
    globalCount_ = std::make_unique<DAGlobalDeletionCount>(
        options_.serverSettings.value_or(
            DAGlobalDeletionCount::settingsFromConfiguration(definitions_->APIKey())),
        options_.httpClient);
}

DACookieFilter::~DACookieFilter() {
    // Stops listening to the watcher first, so no new store notices are queued while waiting. The
    // delegates are cleared only after all pending work has drained.
    if (watcher_.load() != nullptr) {
        setShouldMonitorDatabaseActivity(false);
    }
    waitUntilIdle();
    delegate_.store(nullptr);
    monitorDelegate_.store(nullptr);
    operationQueue_->setDelegate(nullptr);
    undoManager_->setDelegate(nullptr);
}

std::filesystem::path DACookieFilter::applicationSupportDirectory() const {
    const auto folder = options_.environment.programDataFolder();
    // Made private on every call, so callers can rely on the folder existing.
    FileSystem::makePrivateDirectory(folder);
    return folder;
}

// ---- Registry

std::vector<DABrowserInstancePtr> DACookieFilter::fullModuleList() const {
    // Each call builds the whole list anew through the modules option, installed or not.
    return options_.modules();
}

std::shared_ptr<const DACookieFilter::Modules> DACookieFilter::findModules() const {
    // Only modules that pass the isInstalled check are kept; each one is moved out of the
    // temporary full list.
    auto found = std::make_shared<Modules>();
    for (auto& module : fullModuleList()) {
        if (options_.isInstalled(*module)) {
            found->installed.push_back(std::move(module));
        }
    }
    const auto lowerName = [](const DABrowserInstancePtr& module) {
        std::string name = module->name().value_or("");
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return name;
    };
    // Sorting is by lowercase name and is stable, so modules whose names differ only in case, or
    // that have no name (sorted as ""), keep their order from the full list.
    std::stable_sort(found->installed.begin(), found->installed.end(),
                     [&](const auto& a, const auto& b) { return lowerName(a) < lowerName(b); });
    // The last module of an ID wins, as a search through the list would find it.
    for (const auto& module : found->installed) {
        // With two modules sharing ID 7 in sorted order A, B, the map ends up holding B.
        found->byBrowserID.insert_or_assign(module->browserID(), module);
    }
    return found;
}

std::shared_ptr<const DACookieFilter::Modules> DACookieFilter::modules() const {
    {
        // Fast path: once a snapshot exists, callers share it without searching again.
        std::lock_guard lock(modulesMutex_);
        if (modules_) {
            return modules_;
        }
    }
    // Found outside the lock: the installation checks read the file system.
    auto found = findModules();
    std::lock_guard lock(modulesMutex_);
    // If two threads both searched, the first to store its result wins and the other result is
    // discarded, so every caller sees the same snapshot.
    if (!modules_) {
        modules_ = std::move(found);
    }
    return modules_;
}

void DACookieFilter::refreshBrowserInstances() {
    auto found = findModules();
    std::lock_guard lock(modulesMutex_);
    // Replaces the snapshot unconditionally. Callers that already hold the old one keep using it
    // until they ask again.
    modules_ = std::move(found);
}

std::vector<DABrowserInstancePtr> DACookieFilter::currentBrowserInstances() const {
    return modules()->installed;
}

DABrowserInstancePtr DACookieFilter::instanceWithName(const std::string& name) const {
    DABrowserInstancePtr found;
    for (const auto& module : modules()->installed) {
        // The comparison is exact and case-sensitive. The loop does not stop at a match, so the
        // last match in sorted order wins, and null is returned when nothing matches.
        if (module->name() == name) {
            found = module;
        }
    }
    return found;
}

DABrowserInstancePtr DACookieFilter::instanceWithBrowserID(long browserID) const {
    const auto snapshot = modules();
    const auto it = snapshot->byBrowserID.find(browserID);
    // Looks in the snapshot's map, so duplicate IDs resolve the way findModules decided.
    return it == snapshot->byBrowserID.end() ? nullptr : it->second;
}

long DACookieFilter::browserIDForApplicationName(const std::string& name) const {
    const auto module = instanceWithName(name);
    // 0 is the answer when no installed module has that name.
    return module ? module->browserID() : 0;
}

std::vector<DABrowserInstallationObjectPtr> DACookieFilter::outdatedWebBrowsers() const {
    return DABrowserInstallation::outdatedWebBrowsers(fullModuleList());
}

std::vector<DABrowserInstallationObjectPtr> DACookieFilter::insecureWebBrowsers() const {
    const auto dictionary = definitions_->definitionsDictionary();
    // Without loaded definitions there is no list of bad versions, so nothing is reported.
    if (!dictionary) {
        return {};
    }
    return DABrowserInstallation::insecureWebBrowsers(fullModuleList(), (*dictionary)["Bad Versions"]);
}

// ---- Reading

std::vector<DAHTTPCookie> DACookieFilter::allCookies() const {
    std::vector<DAHTTPCookie> result;
    for (const auto& module : modules()->installed) {
        // A module that throws is logged under its dynamic class name with code -2 and skipped;
        // the cookies of the other modules are still returned.
        try {
            auto cookies = module->cookies();
            result.reserve(result.size() + cookies.size());
            for (auto& cookie : cookies) {
                // Cookies that fail the validity check are dropped here, so none of the callers
                // ever sees them.
                if (DAHTTPCookie::isValidCookie(cookie)) {
                    result.push_back(std::move(cookie));
                }
            }
        } catch (const std::exception& e) {
            const DABrowserInstance& instance = *module;
            Log::error(NameAdditions::className(typeid(instance)), e.what(), DACookieFilterErrorDomain, -2);
        } catch (...) {
            const DABrowserInstance& instance = *module;
            Log::error(NameAdditions::className(typeid(instance)), "An unknown error occurred.",
                       DACookieFilterErrorDomain, -2);
        }
    }
    return result;
}

std::vector<DAHTTPCookie> DACookieFilter::loadCookies() {
    auto cookies = allCookies();
    std::lock_guard lock(seenMutex_);
    // The seen set is cleared and the loaded copy is kept aside; it becomes the seen set only when
    // takeLoadedAsSeen first runs.
    seenCookies_.clear();
    loadedCookies_ = cookies;
    seenFromLoaded_ = true;
    return cookies;
}

// Called with seenMutex_ held.
void DACookieFilter::takeLoadedAsSeen() {
    // After the first run this returns at once, until loadCookies sets the flag again. The caller
    // must hold seenMutex_.
    if (!seenFromLoaded_) {
        return;
    }
    seenCookies_.insert(loadedCookies_.begin(), loadedCookies_.end());
    loadedCookies_.clear();
    seenFromLoaded_ = false;
}

std::vector<DAHTTPCookie> DACookieFilter::newCookies() {
    const auto read = allCookies();
    std::vector<DAHTTPCookie> fresh;
    std::lock_guard lock(seenMutex_);
    takeLoadedAsSeen();
    for (const auto& cookie : read) {
        // insert answers true only the first time a cookie is added, so a cookie read twice in one
        // pass is returned once and is not returned by later calls.
        if (seenCookies_.insert(cookie).second) {
            fresh.push_back(cookie);
        }
    }
    return fresh;
}

void DACookieFilter::startCountDownload() {
    globalCount_->downloadGlobalCount();
}

std::vector<DAHTTPCookie> DACookieFilter::cookiesForBrowser(long browserID) const {
    std::vector<DAHTTPCookie> result;
    for (auto& cookie : allCookies()) {
        // A cookie belongs to the browser whose ID equals the integer read from its comment; every
        // store is read each call, not just the one asked for.
        if (PropertyList(cookie.comment().value_or("")).integerValue() == browserID) {
            result.push_back(std::move(cookie));
        }
    }
    return result;
}

std::vector<DAHTTPCookie> DACookieFilter::lastOperationManifest() const {
    std::lock_guard lock(manifestMutex_);
    return lastOperationManifest_;
}

float DACookieFilter::operationProgress() const {
    // -1 marks that no batch is running; otherwise the queue's own progress is passed through.
    return operationQueue_->isRunning() ? operationQueue_->progress() : -1.0f;
}

void DACookieFilter::openCookieURL(const DAHTTPCookie& cookie) const {
    const DABrowserInstancePtr module = instanceWithBrowserID(cookie.browserID());
    // Returns silently when no installed module has the cookie's ID, the module has no name, or no
    // installation record is found.
    if (!module || !module->name()) {
        return;
    }
    const auto record =
        DABrowserInstallation(options_.environment).statusForWebBrowserNamed(*module->name(), {});
    if (!record) {
        return;
    }
    const std::string address = "http://" + DomainTools::host(cookie.domain()).value_or(cookie.domain());
    // When the record names an executable, the page opens in that browser; otherwise it goes to
    // the system's default handler.
    if (record->applicationExecutable()) {
        Workspace::openURLWithApplication(*record->applicationExecutable(), address);
    } else {
        Workspace::openURL(address);
    }
}

// ---- Classification and definitions

bool DACookieFilter::isAdCookie(const DAHTTPCookie& cookie) const {
    // The classification uses one definitions snapshot together with the current plug-in setting.
    const auto snapshot = definitions_->snapshot();
    return DACookieClassifier::isAdCookie(cookie, snapshot.get(), treatPlugins_.load());
}

bool DACookieFilter::isFlashCookie(const DAHTTPCookie& cookie) const {
    return DACookieClassifier::isFlashCookie(cookie);
}

bool DACookieFilter::isLoginCookie(const DAHTTPCookie& cookie) const {
    return DACookieClassifier::isLoginCookie(cookie);
}

std::optional<std::string> DACookieFilter::filterVersion() const {
    return definitions_->filterVersion();
}

std::optional<std::string> DACookieFilter::filterDate() const {
    return definitions_->filterDate();
}

bool DACookieFilter::updateDefinitionsUsingPayload(const std::vector<std::uint8_t>& payload) {
    return definitions_->updateDefinitionsUsingPayload(payload);
}

void DACookieFilter::reloadDefinitions() {
    definitions_->reloadDefinitions();
}

// ---- Counting

std::int64_t DACookieFilter::totalDeletionCount() const {
    // A null defaults pointer in the options means the standard defaults.
    UserDefaults& defaults = options_.defaults != nullptr ? *options_.defaults : UserDefaults::standard();
    return defaults.integerForKey(kTotalDeletionCount);
}

void DACookieFilter::incrementLocalDeletionCount(std::int64_t amount) {
    UserDefaults& defaults = options_.defaults != nullptr ? *options_.defaults : UserDefaults::standard();
    // The new total is the stored value plus amount, written back under the same key.
    defaults.setObject(kTotalDeletionCount, defaults.integerForKey(kTotalDeletionCount) + amount);
}

// ---- Changing stores

std::vector<std::vector<DAHTTPCookie>> DACookieFilter::batches(const std::vector<DAHTTPCookie>& cookies) {
    // Browsers in the order of their first cookie; each browser's cookies in order.
    std::vector<long> order;
    std::unordered_map<long, std::vector<DAHTTPCookie>> byBrowser;
    // For browser IDs A, B, A in that order, order becomes [A, B] and the result is [[A1, A3],
    // [B2]]. With a batch size of 500, 1200 cookies of one browser give batches of 500, 500 and
    // 200.
    for (const auto& cookie : cookies) {
        auto [it, added] = byBrowser.try_emplace(cookie.browserID());
        if (added) {
            order.push_back(cookie.browserID());
        }
        it->second.push_back(cookie);
    }
    std::vector<std::vector<DAHTTPCookie>> result;
    for (const long browserID : order) {
        const auto& all = byBrowser[browserID];
        // Each batch holds cookies of one browser only, which is what changeInStore needs, since
        // it routes by the first cookie.
        for (std::size_t start = 0; start < all.size(); start += kOperationBatchSize) {
            const auto end = std::min(all.size(), start + kOperationBatchSize);
            result.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start),
                                all.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return result;
}

DAOperationPtr DACookieFilter::commitOperation(std::vector<DAHTTPCookie> cookies, bool removal,
                                               bool countGlobally, bool counted) {
    // The name is taken before cookies is moved into the lambda, because the vector is empty after
    // the move.
    const std::string name = cookies.empty() ? std::string() : cookies.front().name();
    auto operation = DAOperation::operationWithTarget(
        [this, cookies = std::move(cookies), removal, countGlobally, counted] {
            if (removal) {
                const auto removed = commitDeletionOfCookies(cookies, counted);
                // Only a counted removal made by a batch run adds to removedInRun_. That sum
                // reaches the global count when the queue finishes; single changes pass false and
                // never add to it.
                if (countGlobally && counted) {
                    removedInRun_ += removed;
                }
            } else {
                commitInsertionOfCookies(cookies);
            }
        });
    operation->setName(name);
    return operation;
}

void DACookieFilter::enqueueBatch(const std::vector<DAHTTPCookie>& cookies, const char* label, bool removal,
                                  bool counted) {
    if (cookies.empty()) {
        return;
    }
    // The delegate hears of the start on the caller's thread, before any operation exists.
    if (auto* current = delegate_.load()) {
        current->didStartProcessing(*this);
    }
    // A removal starts a fresh manifest, while an insertion keeps the one from the last removal.
    if (removal) {
        std::lock_guard lock(manifestMutex_);
        lastOperationManifest_.clear();
    }
    DispatchQueue queue(label);
    // The split into batches and the adding of operations happen on the queue. The lambda holds
    // its own copy of the cookies, so the caller's vector may change afterwards.
    queue.async([this, cookies, removal, counted] {
        for (auto& batch : batches(cookies)) {
            operationQueue_->addOperation(commitOperation(std::move(batch), removal, true, counted));
        }
    });
    // sync waits for its block, so the shared queue has been told to run its operations one at a
    // time by the time this method returns.
    queue.sync([this] {
        operationQueue_->setMaxConcurrentOperationCount(1);
        operationQueue_->startOperations();
    });
}

void DACookieFilter::removeCookies(const std::vector<DAHTTPCookie>& cookies) {
    enqueueBatch(cookies, "removeCookies:", true);
}

void DACookieFilter::withdrawCookies(const std::vector<DAHTTPCookie>& cookies) {
    enqueueBatch(cookies, "withdrawCookies:", true, false);
}

void DACookieFilter::insertCookies(const std::vector<DAHTTPCookie>& cookies) {
    enqueueBatch(cookies, "insertCookies:", false);
}

void DACookieFilter::runSingle(const DAHTTPCookie& cookie, bool removal) {
    // Each single change gets its own one-at-a-time queue. That queue has no delegate, so
    // operationQueueDidStart and operationQueueDidFinish are not called for it.
    auto queue = std::make_shared<DAOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    queue->addOperation(commitOperation({cookie}, removal, false));
    // The queue lives until its work is done; then it drops itself.
    std::weak_ptr<DAOperationQueue> weak = queue;
    // The block holds only a weak reference, so it does not keep its own queue alive; singles_
    // holds the owning reference until this block erases it.
    queue->setCompletionBlock([this, removal, weak] {
        if (removal) {
            // The write's notice is still on its way: listening resumes a moment later.
            resumeMonitoringLater();
        }
        std::lock_guard lock(singlesMutex_);
        std::erase_if(singles_, [&](const auto& q) { return q == weak.lock(); });
    });
    {
        std::lock_guard lock(singlesMutex_);
        singles_.push_back(queue);
    }
    queue->startOperations();
}

void DACookieFilter::removeCookie(const DAHTTPCookie& cookie) {
    // A single removal pauses monitoring here, because its queue has no delegate to do so; the
    // completion block in runSingle resumes it after the delay.
    pauseMonitoring();
    {
        std::lock_guard lock(manifestMutex_);
        lastOperationManifest_.clear();
    }
    runSingle(cookie, true);
}

void DACookieFilter::insertCookie(const DAHTTPCookie& cookie) {
    // No pause is needed here: commitInsertionOfCookies pauses and resumes monitoring itself.
    runSingle(cookie, false);
}

// Hands one browser's cookies, without their browser ID, to its module;
// one outcome per cookie (all failed without an installed module).
std::vector<DAChangeOutcome> DACookieFilter::changeInStore(const std::vector<DAHTTPCookie>& cookies,
                                                           bool removal) const {
    std::vector<DAChangeOutcome> outcomes;
    // Callers must pass at least one cookie, because routing reads the first cookie's browser ID.
    // Each cookie is stripped of its source-derived properties before the module sees it.
    if (const auto module = instanceWithBrowserID(cookies.front().browserID())) {
        std::vector<DAHTTPCookie> stripped;
        stripped.reserve(cookies.size());
        for (const auto& cookie : cookies) {
            stripped.push_back(DAHTTPCookie::stripPropertiesUsingSource(cookie));
        }
        outcomes = removal ? module->deleteCookies(stripped) : module->setCookies(stripped);
    }
    // A missing module gives no outcomes, and a module's answer of the wrong length is treated the
    // same way. Every cookie is then marked failed, so callers can index outcomes by the cookie's
    // position.
    if (outcomes.size() != cookies.size()) {
        outcomes.assign(cookies.size(), DAChangeOutcome::failed("No installed browser takes the cookie."));
    }
    return outcomes;
}

// One browser's cookies: the module writes them (in transactions of its own)
// and answers for each; only those that left the store are counted, kept for
// undo, listed in the manifest and told to the delegate as removed.
std::size_t DACookieFilter::commitDeletionOfCookies(const std::vector<DAHTTPCookie>& cookies, bool counted) {
    // The empty check guards changeInStore, which reads the first cookie.
    if (cookies.empty()) {
        return 0;
    }
    const auto outcomes = changeInStore(cookies, true);
    std::int64_t tracking = 0;
    std::vector<DAHTTPCookie> removed;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const auto& cookie = cookies[i];
        // Cookies that stayed in the store are reported to the delegate and are left out of the
        // count, the undo manager and the manifest.
        if (!outcomes[i].isChanged()) {
            if (auto* current = delegate_.load()) {
                current->didNotChangeCookie(*this, cookie, outcomes[i]);
            }
            continue;
        }
        if (counted) {
            // Only ad or Flash cookies add to the local count. If 3 cookies leave and 2 are ad
            // cookies, the local count grows by 2 and the method answers 3.
            if (isAdCookie(cookie) || isFlashCookie(cookie)) {
                ++tracking;
            }
            undoManager_->addObject(cookie);
        }
        removed.push_back(cookie);
        if (auto* current = delegate_.load()) {
            current->didRemoveCookie(*this, cookie);
        }
    }
    // The defaults are written only when something counted was removed.
    if (tracking > 0) {
        incrementLocalDeletionCount(tracking);
    }
    {
        // Removed cookies leave the seen set, so if a browser writes them again they are reported
        // as new.
        std::lock_guard lock(seenMutex_);
        takeLoadedAsSeen();
        for (const auto& cookie : removed) {
            seenCookies_.erase(cookie);
        }
    }
    std::lock_guard lock(manifestMutex_);
    // The manifest gathers the removed cookies of every batch since enqueueBatch or removeCookie
    // last cleared it.
    lastOperationManifest_.insert(lastOperationManifest_.end(), removed.begin(), removed.end());
    return removed.size();
}

// One browser's cookies put back; a cookie the store holds already stays as
// it is there (unchanged).
void DACookieFilter::commitInsertionOfCookies(const std::vector<DAHTTPCookie>& cookies) {
    if (cookies.empty()) {
        return;
    }
    // Each insertion batch adds its own pause on top of the queue's, and releases it with the
    // delayed resume at the end.
    pauseMonitoring();
    const auto outcomes = changeInStore(cookies, false);
    {
        // What entered the stores is not new when they are read again.
        std::lock_guard lock(seenMutex_);
        takeLoadedAsSeen();
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            if (outcomes[i].isChanged()) {
                seenCookies_.insert(cookies[i]);
            }
        }
    }
    // Every cookie gets exactly one callback: inserted when its store changed, not changed
    // otherwise.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (auto* current = delegate_.load()) {
            if (outcomes[i].isChanged()) {
                current->didInsertCookie(*this, cookies[i]);
            } else {
                current->didNotChangeCookie(*this, cookies[i], outcomes[i]);
            }
        }
    }
    // The write's notice is still on its way: listening resumes a moment later.
    resumeMonitoringLater();
}

DACookieFilter::OwnWrite::OwnWrite(DACookieFilter& filter) : filter_(filter) {
    // Pausing in the constructor and resuming in the destructor ties the pause to the scope, so
    // every OwnWrite is balanced by one resume.
    filter_.pauseMonitoring();
}

DACookieFilter::OwnWrite::~OwnWrite() {
    // The last write's notice may still be on its way: listening starts again a moment later.
    filter_.resumeMonitoringLater();
}

void DACookieFilter::OwnWrite::entered(const std::vector<DAHTTPCookie>& cookies) {
    std::lock_guard lock(filter_.seenMutex_);
    // The loaded cookies are turned into the seen set first, so marking these cookies does not
    // discard an earlier load.
    filter_.takeLoadedAsSeen();
    filter_.seenCookies_.insert(cookies.begin(), cookies.end());
}

void DACookieFilter::cancel() {
    // When no batch is running nothing happens and the delegate hears nothing.
    if (!operationQueue_->isRunning()) {
        return;
    }
    operationQueue_->cancelOperations();
    if (auto* current = delegate_.load()) {
        current->didFinishProcessing(*this);
    }
}

void DACookieFilter::operationQueueDidStart(DAOperationQueue&) {
    pauseMonitoring();
}

void DACookieFilter::operationQueueDidFinish(DAOperationQueue&) {
    // exchange reads the run's total and resets it to zero in one step, so the next run starts
    // from zero and nothing is counted twice.
    if (const auto removed = removedInRun_.exchange(0); removed > 0) {
        globalCount_->incrementGlobalCountBy(removed);
    }
    if (auto* current = delegate_.load()) {
        current->didFinishProcessing(*this);
    }
    // This balances the pause taken in operationQueueDidStart.
    resumeMonitoringLater();
}

void DACookieFilter::didUndoObject(DAUndoManager&, const DAHTTPCookie& cookie) {
    const auto module = instanceWithBrowserID(cookie.browserID());
    // Without an installed module the undo is only logged, and the cookie stays out of the stores.
    if (!module) {
        Log::message(kClassName, fmt::format("Cannot put back cookie \"{}\": no installed browser takes it.",
                                             cookie.name()));
        return;
    }
    // The record goes back as it was removed: modules that keep a browser
    // ID of their own (Safari's storage) strip it themselves.
    const auto outcome = module->setCookie(cookie);
    // Only a cookie that really went back is marked as seen, so monitoring does not report it as
    // new.
    if (outcome.isChanged()) {
        std::lock_guard lock(seenMutex_);
        takeLoadedAsSeen();
        seenCookies_.insert(cookie);
    }
}

// ---- Store monitoring hooks

void DACookieFilter::pauseMonitoring() {
    // Writes overlap (a batch run and its batches, a rewrite): the first
    // pauses, the others only count.
    std::lock_guard lock(pauseMutex_);
    // Example: a batch run pauses (depth 1) and an insertion batch pauses again (depth 2). The
    // monitor and the watcher are switched off only on the step from 0 to 1.
    if (pauseDepth_++ > 0) {
        return;
    }
    if (options_.monitor) {
        options_.monitor->pauseMonitoring();
    }
    if (watcher_.load() != nullptr) {
        setShouldMonitorDatabaseActivity(false);
    }
}

void DACookieFilter::resumeMonitoring() {
    std::lock_guard lock(pauseMutex_);
    // A resume at depth 0 is ignored, so the depth never goes negative. Listening restarts only
    // when the depth falls back to 0.
    if (pauseDepth_ == 0 || --pauseDepth_ > 0) {
        return;
    }
    if (options_.monitor) {
        options_.monitor->resumeMonitoring();
    }
    if (watcher_.load() != nullptr) {
        setShouldMonitorDatabaseActivity(true);
    }
}

void DACookieFilter::startMonitoring(KQueueFileWatcher& watcher) {
    // Paths come from the installed modules at the time of this call; modules found by a later
    // refresh are not added to the watcher.
    for (const auto& module : currentBrowserInstances()) {
        for (const auto& path : module->pathsToMonitor()) {
            watcher.addPath(path);
        }
    }
    // The watcher is stored only after its paths are added. From then on, pauses and resumes
    // switch the delegate on and off.
    watcher_.store(&watcher);
    setShouldMonitorDatabaseActivity(true);
}

void DACookieFilter::setShouldMonitorDatabaseActivity(bool monitor) {
    if (auto* watcher = watcher_.load()) {
        // Listening is controlled only through the delegate; the watcher keeps its paths either
        // way.
        watcher->setDelegate(monitor ? static_cast<KQueueFileWatcherDelegate*>(this) : nullptr);
    }
}

void DACookieFilter::receivedNotification(KQueueFileWatcher&, const std::string& name, const std::string&) {
    // On the main thread: the stores are read elsewhere.
    if (name != FileWatcherWriteNotification) {
        return;
    }
    // Only write notices are acted on. The stores are read on monitorQueue_, so the thread that
    // delivers notices is not kept waiting.
    monitorQueue_->async([this] { reportNewCookies(); });
}

void DACookieFilter::reportNewCookies() {
    // Unlike newCookies, nothing is added to the seen set here. A cookie reported now is reported
    // again on the next write, until newCookies or a commit marks it as seen.
    const auto read = allCookies();
    std::vector<DAHTTPCookie> fresh;
    {
        // The seen cookies are only looked at here; they change when new
        // cookies are asked for or a batch ends.
        std::lock_guard lock(seenMutex_);
        takeLoadedAsSeen();
        for (const auto& cookie : read) {
            // Duplicates within one read are not removed here, so a cookie read twice is reported
            // twice.
            if (seenCookies_.count(cookie) == 0) {
                fresh.push_back(cookie);
            }
        }
    }
    if (fresh.empty()) {
        return;
    }
    if (auto* delegate = monitorDelegate_.load()) {
        delegate->didUpdateCookies(*this, fresh);
    }
    // Observers of the notification receive property dictionaries under "kCookies" in the user
    // info, not cookie objects.
    PropertyList::Array list;
    list.reserve(fresh.size());
    for (const auto& cookie : fresh) {
        list.emplace_back(cookie.properties());
    }
    auto info = PropertyList::dictionary();
    info.set("kCookies", PropertyList(std::move(list)));
    NotificationCenter::defaultCenter().post(DACookieFilterCookiesChangedNotification, this, std::move(info));
}

void DACookieFilter::resumeMonitoringLater() {
    // Without a watcher there is no notice to wait for: the pause ends now.
    if (!options_.monitor && watcher_.load() == nullptr) {
        resumeMonitoring();
        return;
    }
    // Each call queues exactly one delayed resume, so every pause that reaches this method is
    // released after monitorResumeDelay.
    ++pendingResumes_;
    resumeQueue_->asyncAfter(options_.monitorResumeDelay, [this] {
        resumeMonitoring();
        --pendingResumes_;
    });
}

void DACookieFilter::waitUntilIdle() {
    // The shared queue is drained first, because its finish callback queues a delayed resume on
    // resumeQueue_.
    operationQueue_->waitUntilIdle();
    for (;;) {
        // The list is copied under the lock and waited on outside it, because completion blocks
        // take singlesMutex_ to remove their queues. Looping catches single changes that start
        // while earlier ones are being waited on.
        std::vector<std::shared_ptr<DAOperationQueue>> singles;
        {
            std::lock_guard lock(singlesMutex_);
            singles = singles_;
        }
        if (singles.empty()) {
            break;
        }
        for (const auto& queue : singles) {
            queue->waitUntilIdle();
        }
        // The short sleep gives finished queues time to run their completion blocks, which take
        // them out of singles_.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // These are drained last, because the waits above can still add delayed resumes and the
    // commits above can add reads and count uploads.
    resumeQueue_->waitUntilIdle();
    monitorQueue_->waitUntilIdle();
    globalCount_->waitUntilIdle();
}

} // namespace cookies
