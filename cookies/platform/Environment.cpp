/*
 * Builds the Environment that says where files go, either from explicit values or from the
 * process's variables. Every program folder is derived from its home, layout, root and XDG values.
 * The process-wide copy lives in a function-local optional behind a mutex. fromProcess makes it on
 * the first current() call unless setCurrent ran first. current hands out copies, so a later
 * setCurrent does not change environments already taken.
 */
#include "Environment.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace cookies {
namespace {

std::optional<std::string> processVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::filesystem::path processHome() {
    if (auto home = processVariable("HOME")) {
        return *home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}

Environment::Layout hostLayout() {
#ifdef __APPLE__
    return Environment::Layout::MacOS;
#else
    return Environment::Layout::Linux;
#endif
}

// Function-local statics are made on first use with thread-safe initialisation, whatever the order
// of static initialisation across files.
std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

std::optional<Environment>& currentStorage() {
    static std::optional<Environment> environment;
    return environment;
}

} // namespace

Environment::Environment(std::filesystem::path home, Layout layout, std::filesystem::path root,
                         std::map<std::string, std::string> variables)
    : home_(std::move(home)), layout_(layout), root_(std::move(root)), variables_(std::move(variables)) {
    // An empty root means no prefix; rooted relies on "/" to pass paths through unchanged.
    if (root_.empty()) {
        root_ = "/";
    }
}

Environment Environment::fromProcess() {
    const auto overriddenHome = processVariable("QUILLMOOR_HOME");
    std::filesystem::path home = overriddenHome ? std::filesystem::path(*overriddenHome) : processHome();
    Layout layout = hostLayout();
    if (auto name = processVariable("QUILLMOOR_LAYOUT")) {
        // An unknown name keeps the host's layout.
        layout = layoutNamed(*name).value_or(layout);
    }
    std::filesystem::path root = processVariable("QUILLMOOR_ROOT").value_or("/");
    std::map<std::string, std::string> variables;
    // Both sides are compared as paths, so a QUILLMOOR_HOME naming the real home still gets the
    // XDG values.
    if (!overriddenHome || std::filesystem::path(*overriddenHome) == processHome()) {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            if (auto value = processVariable(name)) {
                variables[name] = *value;
            }
        }
    }
    return Environment(std::move(home), layout, std::move(root), std::move(variables));
}

Environment Environment::current() {
    std::lock_guard lock(currentMutex());
    auto& storage = currentStorage();
    if (!storage) {
        storage = fromProcess();
    }
    return *storage;
}

void Environment::setCurrent(const Environment& environment) {
    std::lock_guard lock(currentMutex());
    currentStorage() = environment;
}

std::optional<Environment::Layout> Environment::layoutNamed(const std::string& name) {
    if (name == "macos") {
        return Layout::MacOS;
    }
    if (name == "linux") {
        return Layout::Linux;
    }
    return std::nullopt;
}

std::string Environment::nameOfLayout(Layout layout) {
    return layout == Layout::MacOS ? "macos" : "linux";
}

std::filesystem::path Environment::expandTilde(const std::string& path) const {
    if (path == "~") {
        return home_;
    }
    // rfind at position 0 is a prefix test; "~user/x" has no "/" right after "~" and is kept as it
    // is.
    if (path.rfind("~/", 0) == 0) {
        return home_ / path.substr(2);
    }
    return path;
}

std::filesystem::path Environment::rooted(const std::filesystem::path& absolute) const {
    if (root_ == "/") {
        return absolute;
    }
    // relative_path drops the leading "/", which would otherwise make operator/ replace root_:
    // root "/srv/t" and "/var/lib/dpkg/status" give "/srv/t/var/lib/dpkg/status".
    return root_ / absolute.relative_path();
}

std::filesystem::path Environment::xdg(const char* name, const char* fallback) const {
    // Empty or relative values are ignored, as the XDG base directory spec asks; with
    // XDG_CONFIG_HOME unset and home "/home/a", configHome is "/home/a/.config".
    if (auto it = variables_.find(name);
        it != variables_.end() && !it->second.empty() && std::filesystem::path(it->second).is_absolute()) {
        return it->second;
    }
    return home_ / fallback;
}

std::filesystem::path Environment::configHome() const {
    return xdg("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path Environment::dataHome() const {
    return xdg("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path Environment::cacheHome() const {
    return xdg("XDG_CACHE_HOME", ".cache");
}
std::filesystem::path Environment::stateHome() const {
    return xdg("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path Environment::programDataFolder() const {
    if (isMacOSLayout()) {
        return home_ / "Library/Application Support" / kProgramFolderName;
    }
    return dataHome() / kProgramFolderName;
}

std::filesystem::path Environment::preferencesFile() const {
    const std::string file = std::string(kProgramBundleIdentifier) + ".plist";
    if (isMacOSLayout()) {
        return home_ / "Library/Preferences" / file;
    }
    // Linux: "<config home>/Quillmoor 2/<bundle identifier>.plist".
    return configHome() / kProgramFolderName / file;
}

std::filesystem::path Environment::cachesFolder() const {
    if (isMacOSLayout()) {
        return home_ / "Library/Caches" / kProgramBundleIdentifier;
    }
    return cacheHome() / kProgramFolderName;
}

std::filesystem::path Environment::crashLogsFolder() const {
    if (isMacOSLayout()) {
        return home_ / "Library/Logs/DiagnosticReports";
    }
    // Linux keeps crash reports in the state home, under the program's folder.
    return stateHome() / kProgramFolderName / "DiagnosticReports";
}

std::filesystem::path Environment::launchAgentsFolder() const {
    if (isMacOSLayout()) {
        return home_ / "Library/LaunchAgents";
    }
    // The linux layout puts these in a LaunchAgents subfolder of the program data folder.
    return programDataFolder() / "LaunchAgents";
}

std::filesystem::path Environment::systemdUserUnitsFolder() const {
    return configHome() / "systemd/user";
}

} // namespace cookies
