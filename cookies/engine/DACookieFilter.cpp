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
#include "ModalAlert.h"
#include "NameAdditions.h"
#include "SystemVersion.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <thread>
#include <unordered_set>

namespace cookies {
namespace {

constexpr const char* kClassName = "DACookieFilter";
constexpr const char* kTotalDeletionCount = "kTotalDeletionCount";

// Refuses to run on a platform newer than the library was made for: the
// C library's version (major × 100 + minor) stands in for the toolkit build.
void checkOperatingSystem() {
    const auto permitted = static_cast<double>(static_cast<float>(
        LibraryConfiguration::value(LibraryConfiguration::kMaximumBuildPermitted).doubleValue(0)));
    const double running = SystemVersion::toolkitVersionNumber();
    if (running <= permitted) {
        return;
    }
    Log::message(kClassName,
                 fmt::format("OS uses AppKit build {:.2f}, but build {:.2f} or lower is expected ...",
                             running, permitted));
    const std::string description = fmt::format(
        "Quillmoor is not yet compatible with OS X {}. Please contact the developer for an up-to-date "
        "version.",
        SystemVersion::operatingSystemVersion().localizedSystemVersion());
    Log::error(kClassName, description, DACookieFilterErrorDomain, -3);
    ModalAlert alert;
    alert.style = ModalAlert::Style::Critical;
    alert.messageText = "Unsupported Operating System";
    alert.informativeText = description;
    alert.buttons = {"OK"};
    alert.runModal();
    std::exit(0);
}

} // namespace

DACookieFilter& DACookieFilter::sharedFilter() {
    static DACookieFilter filter{Options{}};
    return filter;
}

DACookieFilter::DACookieFilter(Options options) : options_(std::move(options)) {
    checkOperatingSystem();
    const Environment& environment = options_.environment;
    if (!options_.modules) {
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
        options_.isInstalled = [environment](DABrowserInstance& module) {
            const auto name = module.name();
            if (!name) {
                return false;
            }
            const auto record =
                DABrowserInstallation(environment)
                    .statusForWebBrowserNamed(
                        *name, DABrowserInstallation::overridePathForBrowserID(module.browserID()));
            return record != nullptr && record->installationStatus() == 1;
        };
    }
    if (!options_.httpClient) {
        options_.httpClient = std::make_shared<HTTPClient>(environment.cachesFolder());
    }
    definitions_ = options_.shippedDefinitions
                       ? std::make_unique<DACookieDefinitions>(
                             options_.applicationSupportDirectory.value_or(applicationSupportDirectory()),
                             options_.shippedDefinitions)
                       : std::make_unique<DACookieDefinitions>(
                             options_.applicationSupportDirectory.value_or(applicationSupportDirectory()));
    resumeQueue_ = std::make_unique<DispatchQueue>("resumeMonitoring");

    operationQueue_ = std::make_unique<DAOperationQueue>();
    operationQueue_->setDelegate(this);
    undoManager_ = std::make_unique<DAUndoManager>();
    undoManager_->setDelegate(this);
    browserInstances_ = currentBrowserInstances();
    cachedCookies_ = allCookies();

    globalCount_ = std::make_unique<DAGlobalDeletionCount>(
        options_.serverSettings.value_or(
            DAGlobalDeletionCount::settingsFromConfiguration(definitions_->APIKey())),
        options_.httpClient);
    globalCount_->downloadGlobalCount();

    // Cookies name their owner through the filter's installed modules.
    DAHTTPCookie::setOwnerResolver([this](long browserID) -> std::optional<std::string> {
        if (auto module = instanceWithBrowserID(browserID)) {
            return module->name();
        }
        return std::nullopt;
    });
}

DACookieFilter::~DACookieFilter() {
    waitUntilIdle();
    DAHTTPCookie::setOwnerResolver(nullptr);
    delegate_.store(nullptr);
    monitorDelegate_.store(nullptr);
    operationQueue_->setDelegate(nullptr);
    undoManager_->setDelegate(nullptr);
}

std::filesystem::path DACookieFilter::applicationSupportDirectory() const {
    const auto folder = options_.environment.programDataFolder();
    FileSystem::makePrivateDirectory(folder);
    return folder;
}

// ---- Registry

std::vector<DABrowserInstancePtr> DACookieFilter::fullModuleList() const {
    return options_.modules();
}

std::vector<DABrowserInstancePtr> DACookieFilter::currentBrowserInstances() const {
    std::vector<DABrowserInstancePtr> installed;
    for (auto& module : fullModuleList()) {
        if (options_.isInstalled(*module)) {
            installed.push_back(std::move(module));
        }
    }
    std::stable_sort(installed.begin(), installed.end(), [](const auto& a, const auto& b) {
        std::string x = a->name().value_or("");
        std::string y = b->name().value_or("");
        std::transform(x.begin(), x.end(), x.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(y.begin(), y.end(), y.begin(), [](unsigned char c) { return std::tolower(c); });
        return x < y;
    });
    return installed;
}

DABrowserInstancePtr DACookieFilter::instanceWithName(const std::string& name) const {
    DABrowserInstancePtr found;
    for (auto& module : currentBrowserInstances()) {
        if (module->name() == name) {
            found = module;
        }
    }
    return found;
}

DABrowserInstancePtr DACookieFilter::instanceWithBrowserID(long browserID) const {
    DABrowserInstancePtr found;
    for (auto& module : currentBrowserInstances()) {
        if (module->browserID() == browserID) {
            found = module;
        }
    }
    return found;
}

long DACookieFilter::browserIDForApplicationName(const std::string& name) const {
    const auto module = instanceWithName(name);
    return module ? module->browserID() : 0;
}

std::vector<DABrowserInstallationObjectPtr> DACookieFilter::outdatedWebBrowsers() const {
    return DABrowserInstallation::outdatedWebBrowsers(fullModuleList());
}

std::vector<DABrowserInstallationObjectPtr> DACookieFilter::insecureWebBrowsers() const {
    const auto dictionary = definitions_->definitionsDictionary();
    if (!dictionary) {
        return {};
    }
    return DABrowserInstallation::insecureWebBrowsers(fullModuleList(), (*dictionary)["Bad Versions"]);
}

// ---- Reading

std::vector<DAHTTPCookie> DACookieFilter::allCookies() const {
    std::vector<DAHTTPCookie> result;
    for (const auto& module : browserInstances_) {
        try {
            auto cookies = module->cookies();
            result.reserve(result.size() + cookies.size());
            for (auto& cookie : cookies) {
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

std::vector<DAHTTPCookie> DACookieFilter::newCookies() {
    std::lock_guard lock(seenMutex_);
    const auto read = allCookies();
    const std::unordered_set<DAHTTPCookie> seen(cachedCookies_.begin(), cachedCookies_.end());
    std::vector<DAHTTPCookie> fresh;
    for (const auto& cookie : read) {
        if (seen.count(cookie) == 0) {
            fresh.push_back(cookie);
            cachedCookies_.push_back(cookie);
        }
    }
    return fresh;
}

std::vector<DAHTTPCookie> DACookieFilter::cookiesForBrowser(long browserID) const {
    std::vector<DAHTTPCookie> result;
    for (auto& cookie : allCookies()) {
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
    return operationQueue_->isRunning() ? operationQueue_->progress() : -1.0f;
}

void DACookieFilter::openCookieURL(const DAHTTPCookie& cookie) const {
    DABrowserInstancePtr module;
    for (auto& candidate : currentBrowserInstances()) {
        if (candidate->browserID() == cookie.browserID()) {
            module = candidate;
            break;
        }
    }
    if (!module || !module->name()) {
        return;
    }
    const auto record =
        DABrowserInstallation(options_.environment).statusForWebBrowserNamed(*module->name(), {});
    if (!record) {
        return;
    }
    const std::string address = "http://" + DomainTools::host(cookie.domain()).value_or(cookie.domain());
    if (record->applicationExecutable()) {
        Workspace::openURLWithApplication(*record->applicationExecutable(), address);
    } else {
        Workspace::openURL(address);
    }
}

// ---- Classification and definitions

bool DACookieFilter::isAdCookie(const DAHTTPCookie& cookie) const {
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
    UserDefaults& defaults = options_.defaults != nullptr ? *options_.defaults : UserDefaults::standard();
    return defaults.integerForKey(kTotalDeletionCount);
}

void DACookieFilter::incrementLocalDeletionCount(std::int64_t amount) {
    UserDefaults& defaults = options_.defaults != nullptr ? *options_.defaults : UserDefaults::standard();
    defaults.setObject(kTotalDeletionCount, defaults.integerForKey(kTotalDeletionCount) + amount);
}

// ---- Changing stores

DAOperationPtr DACookieFilter::commitOperation(const DAHTTPCookie& cookie, bool removal) {
    auto operation = DAOperation::operationWithTarget(
        [this, cookie, removal] {
            if (removal) {
                commitDeletionOfCookie(cookie);
            } else {
                commitInsertionOfCookie(cookie);
            }
        },
        cookie);
    operation->setName(cookie.name());
    return operation;
}

void DACookieFilter::enqueueBatch(const std::vector<DAHTTPCookie>& cookies, const char* label, bool removal) {
    if (cookies.empty()) {
        return;
    }
    if (auto* current = delegate_.load()) {
        current->didStartProcessing(*this);
    }
    if (removal) {
        std::lock_guard lock(manifestMutex_);
        lastOperationManifest_.clear();
    }
    DispatchQueue queue(label);
    queue.async([this, cookies, removal] {
        for (const auto& cookie : cookies) {
            operationQueue_->addOperation(commitOperation(cookie, removal));
        }
        if (removal) {
            globalCount_->incrementGlobalCountBy(cookies.size());
        }
    });
    queue.sync([this] {
        operationQueue_->setMaxConcurrentOperationCount(1);
        operationQueue_->startOperations();
    });
}

void DACookieFilter::removeCookies(const std::vector<DAHTTPCookie>& cookies) {
    enqueueBatch(cookies, "removeCookies:", true);
}

void DACookieFilter::insertCookies(const std::vector<DAHTTPCookie>& cookies) {
    enqueueBatch(cookies, "insertCookies:", false);
}

void DACookieFilter::runSingle(const DAHTTPCookie& cookie, bool removal) {
    auto queue = std::make_shared<DAOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    queue->addOperation(commitOperation(cookie, removal));
    // The queue lives until its work is done; then it drops itself.
    std::weak_ptr<DAOperationQueue> weak = queue;
    queue->setCompletionBlock([this, removal, weak] {
        if (removal) {
            resumeMonitoring();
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
    pauseMonitoring();
    {
        std::lock_guard lock(manifestMutex_);
        lastOperationManifest_.clear();
    }
    runSingle(cookie, true);
}

void DACookieFilter::insertCookie(const DAHTTPCookie& cookie) {
    runSingle(cookie, false);
}

void DACookieFilter::commitDeletionOfCookie(const DAHTTPCookie& cookie) {
    if (isAdCookie(cookie) || isFlashCookie(cookie)) {
        incrementLocalDeletionCount(1);
    }
    DABrowserInstancePtr module;
    for (auto& candidate : currentBrowserInstances()) {
        if (candidate->browserID() == cookie.browserID()) {
            module = candidate;
            break;
        }
    }
    if (!module) {
        return;
    }
    undoManager_->addObject(cookie);
    module->deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(cookie));
    {
        std::lock_guard lock(manifestMutex_);
        lastOperationManifest_.push_back(cookie);
    }
    if (auto* current = delegate_.load()) {
        current->didRemoveCookie(*this, cookie);
    }
}

void DACookieFilter::commitInsertionOfCookie(const DAHTTPCookie& cookie) {
    pauseMonitoring();
    for (auto& module : currentBrowserInstances()) {
        if (module->browserID() != cookie.browserID()) {
            continue;
        }
        const auto held = module->cookies();
        if (std::find(held.begin(), held.end(), cookie) == held.end()) {
            module->setCookie(DAHTTPCookie::stripPropertiesUsingSource(cookie));
            resumeMonitoring();
            return;
        }
    }
    resumeMonitoring();
}

void DACookieFilter::cancel() {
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
    {
        std::lock_guard lock(seenMutex_);
        cachedCookies_ = allCookies();
    }
    if (auto* current = delegate_.load()) {
        current->didFinishProcessing(*this);
    }
    resumeMonitoringLater();
}

void DACookieFilter::didUndoObject(DAUndoManager&, const DAHTTPCookie& cookie) {
    for (auto& module : currentBrowserInstances()) {
        if (module->browserID() == cookie.browserID()) {
            module->setCookie(cookie);
            return;
        }
    }
}

// ---- Store monitoring hooks

void DACookieFilter::pauseMonitoring() {
    if (options_.monitor) {
        options_.monitor->pauseMonitoring();
    }
}

void DACookieFilter::resumeMonitoring() {
    if (options_.monitor) {
        options_.monitor->resumeMonitoring();
    }
}

void DACookieFilter::resumeMonitoringLater() {
    ++pendingResumes_;
    resumeQueue_->asyncAfter(options_.monitorResumeDelay, [this] {
        resumeMonitoring();
        --pendingResumes_;
    });
}

void DACookieFilter::waitUntilIdle() {
    operationQueue_->waitUntilIdle();
    for (;;) {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    resumeQueue_->waitUntilIdle();
    globalCount_->waitUntilIdle();
}

} // namespace cookies
