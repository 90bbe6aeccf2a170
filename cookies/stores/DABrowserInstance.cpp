/*
 * Base behaviour for browser modules: defaults that answer nothing or fail, meant to be
 * overridden, plus shared logic built on the virtual methods. Bulk changes fan out to deleteCookie
 * and setCookie, numberOfCookies and description count cookies(), and pathsToMonitor and
 * directoryEnumerator derive from pathToDatabase. The chosen profile is stored in the user
 * defaults under a key built from name(), and activeUserProfile checks it against userProfiles().
 * version and icon run a fresh DABrowserInstallation check on each call.
 */
#include "DABrowserInstance.h"

#include "DABrowserInstallation.h"
#include "Log.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace cookies {

DABrowserInstance::DABrowserInstance(Environment environment, UserDefaults* defaults)
    : environment_(std::move(environment)), defaults_(defaults) {}

UserDefaults& DABrowserInstance::defaults() const {
    return defaults_ != nullptr ? *defaults_ : UserDefaults::standard();
}

std::string DABrowserInstance::className() const {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the unique_ptr frees it with std::free. On
    // failure the status is nonzero and the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    std::string result = (status == 0 && demangled) ? demangled.get() : typeid(*this).name();
    // The namespace is stripped, so "cookies::DAChrome" becomes "DAChrome".
    if (const auto colon = result.rfind("::"); colon != std::string::npos) {
        result.erase(0, colon + 2);
    }
    return result;
}

void DABrowserInstance::logUnimplemented(const std::string& operation) const {
    Log::line(fmt::format(
        "DABrowserInstance: Calling \"{}\" on this particular superclass will do nothing. You must "
        "use a subclass.",
        operation));
}

std::vector<DAHTTPCookie> DABrowserInstance::cookies() {
    return {};
}

std::optional<std::filesystem::path> DABrowserInstance::pathToDatabase() {
    return std::nullopt;
}

std::vector<std::filesystem::path> DABrowserInstance::pathsToMonitor() {
    if (auto path = pathToDatabase()) {
        return {std::move(*path)};
    }
    return {};
}

std::size_t DABrowserInstance::numberOfCookies() {
    // Reads the whole store on every call and throws whenever cookies() does.
    return cookies().size();
}

DAChangeOutcome DABrowserInstance::deleteCookie(const DAHTTPCookie&) {
    logUnimplemented("deleteCookie:");
    return DAChangeOutcome::failed("The browser module cannot remove cookies.");
}

DAChangeOutcome DABrowserInstance::setCookie(const DAHTTPCookie&) {
    logUnimplemented("setCookie:");
    return DAChangeOutcome::failed("The browser module cannot insert cookies.");
}

std::vector<DAChangeOutcome> DABrowserInstance::deleteCookies(const std::vector<DAHTTPCookie>& cookies) {
    std::vector<DAChangeOutcome> outcomes;
    outcomes.reserve(cookies.size());
    for (const auto& cookie : cookies) {
        // The call is virtual, so a module's own deleteCookie is used; outcomes stay in the order
        // of the cookies.
        outcomes.push_back(deleteCookie(cookie));
    }
    return outcomes;
}

std::vector<DAChangeOutcome> DABrowserInstance::setCookies(const std::vector<DAHTTPCookie>& cookies) {
    std::vector<DAChangeOutcome> outcomes;
    outcomes.reserve(cookies.size());
    for (const auto& cookie : cookies) {
        outcomes.push_back(setCookie(cookie));
    }
    return outcomes;
}

std::vector<DAChangeOutcome> DABrowserInstance::rewriteCookies(const std::vector<DAHTTPCookie>& cookies) {
    // Every cookie gets the same failed outcome, without calling any per-cookie method and without
    // logging.
    return std::vector<DAChangeOutcome>(cookies.size(),
                                        DAChangeOutcome::failed("The browser module cannot change cookies."));
}

std::vector<DAChangeOutcome> DABrowserInstance::deleteExactCookies(const std::vector<DAHTTPCookie>& cookies) {
    return std::vector<DAChangeOutcome>(cookies.size(),
                                        DAChangeOutcome::failed("The browser module cannot remove cookies."));
}

bool DABrowserInstance::isBrowserRunning() {
    return false;
}

std::string DABrowserInstance::userProfilePreferenceKey() const {
    // A name "Foo Bar" gives "kCurrentFooBarProfile"; a module without a name gives
    // "kCurrentProfile".
    std::string compact = name().value_or("");
    std::erase(compact, ' ');
    return fmt::format("kCurrent{}Profile", compact);
}

void DABrowserInstance::setActiveUserProfile(const std::string& profile) {
    if (!supportsUserProfiles()) {
        return;
    }
    defaults().setObject(userProfilePreferenceKey(), profile);
}

bool DABrowserInstance::hasCustomUserProfile() {
    // Only a string value counts as a custom choice; any other stored type is ignored.
    return defaults().objectForKey(userProfilePreferenceKey()).isString();
}

std::optional<std::string> DABrowserInstance::activeUserProfile() {
    // Read once, because the list serves both to validate the stored choice and as the fallback.
    const auto profiles = userProfiles();
    if (supportsUserProfiles() && hasCustomUserProfile()) {
        const std::string stored = defaults().stringForKey(userProfilePreferenceKey());
        if (std::find(profiles.begin(), profiles.end(), stored) != profiles.end()) {
            return stored;
        }
        Log::message(className(),
                     fmt::format("Custom browser profile \"{}\" has disappeared, attempting to fall back "
                                 "to default profile ...",
                                 stored));
        // The stale choice is removed, so later calls fall back to the first profile without
        // logging again.
        defaults().removeObjectForKey(userProfilePreferenceKey());
    }
    if (!profiles.empty()) {
        return profiles.front();
    }
    Log::message(className(),
                 fmt::format("While {} is installed, it doesn't seem to provide any valid profiles that "
                             "Quillmoor can make use of. Ignoring call ...",
                             name().value_or("(null)")));
    return std::nullopt;
}

std::vector<std::string> DABrowserInstance::userProfiles() {
    return {};
}

std::string DABrowserInstance::localizableNameForProfileFolderNamed(const std::string& folder) {
    return folder;
}

bool DABrowserInstance::supportsUserProfiles() const {
    return false;
}

long DABrowserInstance::browserID() const {
    return -1;
}

std::optional<std::string> DABrowserInstance::name() const {
    return std::nullopt;
}

std::optional<std::string> DABrowserInstance::shortName() const {
    return name();
}

std::optional<std::string> DABrowserInstance::version() {
    const auto browser = name();
    // Only built-in modules get a version from the installation check; other modules answer
    // nothing unless they override this.
    if (!browser || !isNativePlugin()) {
        return std::nullopt;
    }
    // statusOfModule may call back into this module's profileVersion when the bundle records no
    // version.
    const auto record = DABrowserInstallation(environment_).statusOfModule(*this);
    return record ? record->actualVersion() : std::nullopt;
}

std::optional<std::string> DABrowserInstance::profileVersion() {
    return std::nullopt;
}

std::optional<std::string> DABrowserInstance::downloadURL() const {
    return std::nullopt;
}

std::optional<std::filesystem::path> DABrowserInstance::icon() {
    const auto browser = name();
    if (!browser) {
        return std::nullopt;
    }
    // Checked by name only, without the plug-in override path or the profile version fallback.
    const auto record = DABrowserInstallation(environment_).statusForWebBrowserNamed(*browser);
    return record ? record->applicationIcon() : std::nullopt;
}

std::vector<std::filesystem::path> DABrowserInstance::directoryEnumerator() {
    std::vector<std::filesystem::path> entries;
    const auto root = pathToDatabase();
    if (!root) {
        return entries;
    }
    std::error_code ec;
    // Errors are reported through ec: any error ends the walk, and the entries gathered so far are
    // returned.
    std::filesystem::recursive_directory_iterator it(*root, std::filesystem::directory_options::none, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        if (path.filename().string().starts_with(".")) {
            // Disabling recursion before the next increment keeps the walk out of a hidden folder;
            // the hidden entry itself is not listed either.
            it.disable_recursion_pending();
            continue;
        }
        entries.push_back(path);
    }
    return entries;
}

std::string DABrowserInstance::description() {
    // Calls numberOfCookies, so describing a module reads its whole store and may throw.
    return fmt::format("[{}] <{}> ({}, Native: {}, ID: {}, {} cookies)", className(),
                       static_cast<const void*>(this), name().value_or("(null)"), isNativePlugin() ? 1 : 0,
                       static_cast<unsigned long>(browserID()), numberOfCookies());
}

bool DABrowserInstance::isNativePlugin() const {
    return false;
}

bool DABrowserInstance::isInstalled() {
    return false;
}

void DABrowserInstance::logUnreadableFile(const std::string& className, const std::string& what,
                                          const std::string& browserName, const std::filesystem::path& file,
                                          const std::string& reason) {
    std::error_code ec;
    // symlink_status makes a dangling link count as existing, so it is still reported. An error
    // while checking gives a status that exists() treats as missing, so nothing is logged.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        return;
    }
    Log::message(className, fmt::format("Could not read the {} of {} at \"{}\": {}", what, browserName,
                                        file.string(), reason));
}

std::vector<std::string> DABrowserInstance::browsingHistory() {
    return {};
}

std::vector<std::string> DABrowserInstance::bookmarks() {
    return {};
}

std::vector<std::pair<std::string, long>> DABrowserInstance::browsingHistoryVisits() {
    std::vector<std::pair<std::string, long>> visits;
    // Each address gets a count of 1, duplicates included.
    for (auto& address : browsingHistory()) {
        visits.emplace_back(std::move(address), 1);
    }
    return visits;
}

std::vector<std::string>
DABrowserInstance::addressesOf(const std::vector<std::pair<std::string, long>>& visits) {
    std::vector<std::string> addresses;
    addresses.reserve(visits.size());
    for (const auto& visit : visits) {
        addresses.push_back(visit.first);
    }
    return addresses;
}

} // namespace cookies

namespace cookies {

bool DABrowserInstance::keepsPartitionedCookies() const {
    return false;
}

bool DABrowserInstance::keepsContainerCookies() const {
    return false;
}

std::map<std::int64_t, std::string> DABrowserInstance::containerNames() {
    return {};
}

} // namespace cookies
