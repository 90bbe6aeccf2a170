/*
 * Turns plug-in bundles in the program's plug-in folder into browser modules. loadPlugin takes one
 * bundle name through a fixed chain: the name is checked, the bundle folder and its shared object
 * are checked on disk, the object is opened under a process-wide lock, its descriptor must match
 * the interface version and list every mandatory operation, and the module it creates must use a
 * browserID outside the reserved ranges. The enabled flag, fixed when the handler is built, gates
 * every load, and pluginInstances runs loadPlugin over each ".qmplugin" entry of the folder.
 */
#include "DAPluginHandler.h"

#include "DAPluginInterface.h"
#include "FileOwnership.h"
#include "FileSystem.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "ModalAlert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cookies {
namespace {

constexpr const char* kExtension = ".qmplugin";

// Shared objects stay loaded for the life of the process: modules they
// created may still be in use anywhere.
std::mutex& loadMutex() {
    // A function-local static, built on first use, so every handler in the process shares this one
    // lock.
    static std::mutex m;
    return m;
}

// A plug-in is native code that runs with the user's rights: its library
// is loaded only when it is a regular file (no link, in a bundle folder that
// is no link) owned by the user that nobody else may change. The plug-in
// folder is the user's only, so nobody else can swap the file between this
// check and the load. Answers the reason when the library is refused.
std::optional<std::string> refusalOfLibrary(const std::filesystem::path& bundle,
                                            const std::filesystem::path& library) {
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fmt::format("The bundle \"{}\" is no folder.", bundle.string());
    }
    if (const auto why = FileOwnership::distrust(bundle, FileOwnership::Trust::UserOnly)) {
        return fmt::format("The bundle {}.", *why);
    }
    // O_NOFOLLOW makes the open fail when the library itself is a link; fstat on the opened
    // descriptor then checks the very file that was opened.
    const int fd = ::open(library.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return fmt::format("The library \"{}\" cannot be opened: {}", library.string(),
                           std::error_code(errno, std::generic_category()).message());
    }
    // Group and other write bits must both be clear: mode 0755 passes, 0775 is refused.
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    ::close(fd);
    if (!trusted) {
        return fmt::format("The library \"{}\" is not a regular file owned by you that only you may change.",
                           library.string());
    }
    return std::nullopt;
}

} // namespace

// An explicit pluginsEnabled wins over the configuration; without one, the configuration value is
// read with false as its fallback.
DAPluginHandler::DAPluginHandler(Environment environment, std::optional<bool> pluginsEnabled)
    : environment_(std::move(environment)),
      pluginsEnabled_(pluginsEnabled.value_or(
          LibraryConfiguration::value(LibraryConfiguration::kPluginsEnabled).boolValue(false))) {
    // Only inside an existing data folder: the program makes that one, private.
    std::error_code ec;
    if (std::filesystem::is_directory(environment_.programDataFolder(), ec)) {
        (void)FileSystem::makePrivateDirectory(expectedPluginPath());
    }
}

std::filesystem::path DAPluginHandler::expectedPluginPath() const {
    return environment_.programDataFolder() / "Plug-Ins";
}

// Built once on first call and shared by every handler; the loader compares these names exactly
// against the descriptor's list.
const std::vector<std::string>& DAPluginHandler::mandatoryOperations() {
    static const std::vector<std::string> operations = {
        "pathToDatabase", "cookies",       "numberOfCookies", "deleteCookie:", "setCookie:",      "name",
        "browserID",      "copyWithZone:", "version",         "icon",          "browsingHistory", "bookmarks",
        "isInstalled",    "downloadURL"};
    return operations;
}

bool DAPluginHandler::shouldLoadPlugins() const {
    return pluginsEnabled_;
}

void DAPluginHandler::notifyWithFailure(const std::string& message) const {
    ModalAlert alert;
    alert.style = ModalAlert::Style::Critical;
    alert.messageText = "Invalid Plugin";
    alert.informativeText = message;
    alert.buttons = {"OK"};
    alert.runModal();
}

DABrowserInstancePtr DAPluginHandler::loadPlugin(const std::string& fileName) const {
    if (!shouldLoadPlugins()) {
        Log::line(fmt::format("[ERROR] Plugin support is not enabled. Will not load plugin at path \"{}\".",
                              fileName));
        return nullptr;
    }
    // Only a plain bundle name inside the plug-in folder; a zero byte would
    // cut the name short.
    if (fileName.empty() || fileName.find('/') != std::string::npos ||
        fileName.find('\0') != std::string::npos || fileName == "." || fileName == "..") {
        return nullptr;
    }
    const auto bundle = expectedPluginPath() / fileName;
    std::error_code ec;
    if (!std::filesystem::exists(bundle, ec)) {
        return nullptr;
    }
    // The library is named after the bundle's stem: "Foo.qmplugin" gives "Foo.qmplugin/Foo.so",
    // and "a.b.qmplugin" gives "a.b.so".
    const auto library = bundle / (std::filesystem::path(fileName).stem().string() + ".so");

    void* handle = nullptr;
    std::string failure;
    if (auto refusal = refusalOfLibrary(bundle, library)) {
        failure = std::move(*refusal);
    } else {
        // The lock keeps loads of all handlers one at a time, so dlerror is read right after this
        // dlopen with no other load in between; RTLD_NOW resolves every symbol now, so a library
        // with unresolved symbols fails here rather than later.
        std::lock_guard lock(loadMutex());
        handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            failure = reason != nullptr ? reason : "The bundle could not be loaded.";
        }
    }
    const QMPluginDescriptor* descriptor = nullptr;
    if (handle != nullptr) {
        auto function =
            reinterpret_cast<QMPluginDescriptorFunction>(::dlsym(handle, kQMPluginDescriptorSymbol));
        descriptor = function != nullptr ? function() : nullptr;
        if (descriptor == nullptr) {
            failure = fmt::format("The bundle does not export {}.", kQMPluginDescriptorSymbol);
        } else if (descriptor->interfaceVersion != kQMPluginInterfaceVersion ||
                   descriptor->create == nullptr) {
            failure = fmt::format("The bundle was built for plug-in interface {}, not {}.",
                                  descriptor->interfaceVersion, kQMPluginInterfaceVersion);
            descriptor = nullptr;
        }
    }
    // Every refusal up to here, from the disk checks to the version test, ends with the same log
    // line and an alert that carries the reason.
    if (descriptor == nullptr) {
        Log::line(fmt::format("DAPluginHandler: Failed to load plugin '{}'. Reason: {}", fileName, failure));
        notifyWithFailure(fmt::format("Failed to load plugin '{}'.\n\n{}", fileName, failure));
        return nullptr;
    }

    std::set<std::string> answered;
    // A null operations list counts as empty, so every mandatory operation is then reported
    // missing.
    for (const char* const* op = descriptor->operations; op != nullptr && *op != nullptr; ++op) {
        answered.insert(*op);
    }
    bool missing = false;
    // All missing operations are logged, not just the first, before the single alert.
    for (const auto& operation : mandatoryOperations()) {
        if (answered.count(operation) == 0) {
            Log::line(
                fmt::format("DAPluginHandler: [DEBUG INFO] Plugin '{}' is missing a mandatory method: '{}'. "
                            "This method needs to be implemented before this plugin can be loaded.",
                            fileName, operation));
            missing = true;
        }
    }
    if (missing) {
        // The debug lines went to the system's log on macOS, to the
        // program's own log file elsewhere.
        const std::string log =
            environment_.layout() == Environment::Layout::MacOS
                ? std::string("Console.app's log")
                : fmt::format("the log file \"{}\"",
                              (environment_.programDataFolder() / "Quillmoor.log").string());
        notifyWithFailure(
            fmt::format("Plugin '{}' is invalid and cannot be loaded. Please check {} for debug information.",
                        fileName, log));
        return nullptr;
    }

    // The factory's instance is taken into a DABrowserInstancePtr from here on; a null instance
    // ends the load with no log line or alert.
    DABrowserInstancePtr instance(descriptor->create(environment_));
    if (!instance) {
        return nullptr;
    }
    const long browserID = instance->browserID();
    // Both ends of the built-in block are reserved. Refusals from here on are logged but raise no
    // alert.
    if (browserID >= DABrowserInstance::kFirstBuiltInBlockBrowserID &&
        browserID <= DABrowserInstance::kLastBuiltInBlockBrowserID) {
        // The block holds built-in modules: a plug-in there would take a
        // built-in browser's cookies, trash and undo records.
        Log::line(
            fmt::format("DAPluginHandler: [DEBUG INFO] Plugin '{}' is using browserID {}, which belongs to "
                        "the block {}-{} reserved for built-in browsers. Please use another number.",
                        fileName, browserID, DABrowserInstance::kFirstBuiltInBlockBrowserID,
                        DABrowserInstance::kLastBuiltInBlockBrowserID));
        return nullptr;
    }
    // Any browserID of 19 or lower, negatives included, is refused unless the module reports
    // itself native: 20 passes, 19 does not.
    if (browserID > 19 || instance->isNativePlugin()) {
        return instance;
    }
    Log::line(
        fmt::format("DAPluginHandler: [DEBUG INFO] Plugin '{}' is using a browserID that is lower than 20. "
                    "This region is reserved. Please use a higher number.",
                    fileName));
    return nullptr;
}

std::vector<DABrowserInstancePtr> DAPluginHandler::pluginInstances() const {
    std::vector<DABrowserInstancePtr> instances;
    std::error_code ec;
    // A missing or unreadable folder sets ec and gives an empty vector; an error while listing
    // stops the walk and keeps the modules already loaded.
    for (std::filesystem::directory_iterator it(expectedPluginPath(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == kExtension) {
            // Only the file name is passed on, so loadPlugin rebuilds the path and applies its own
            // checks; bundles that fail are skipped.
            if (auto instance = loadPlugin(it->path().filename().string())) {
                instances.push_back(std::move(instance));
            }
        }
    }
    return instances;
}

} // namespace cookies
