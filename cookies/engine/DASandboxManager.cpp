/*
 * Answers whether the process may read a folder or file, going by its kind and the file system's
 * permission checks, and logs each refusal; checkBrowserAccess applies this to the "Library"
 * folder of the environment's home.
 */
#include "DASandboxManager.h"

#include "Log.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cookies {

// Built on first call with the current environment and shared from then on.
DASandboxManager& DASandboxManager::sharedSandbox() {
    static DASandboxManager manager;
    return manager;
}

DASandboxManager::DASandboxManager(Environment environment) : environment_(std::move(environment)) {}

void DASandboxManager::checkBrowserAccess() const {
    const auto library = environment_.home() / "Library";
    const auto granted = validateSandboxAccessibilityForURL(library, true);
    Log::message("DASandboxManager", granted ? "Access to \"" + library.string() + "\" is granted."
                                             : "Access to \"" + library.string() + "\" is not granted.");
}

std::optional<std::filesystem::path>
DASandboxManager::validateSandboxAccessibilityForURL(const std::filesystem::path& location,
                                                     bool isDirectory) const {
    std::error_code ec;
    const auto status = std::filesystem::status(location, ec);
    // status follows links, so a link to a folder counts as a folder; a missing path leaves ec set
    // and is refused.
    const bool rightKind = !ec && (isDirectory ? std::filesystem::is_directory(status)
                                               : std::filesystem::is_regular_file(status));
    if (!rightKind) {
        Log::line("Sandbox Error: " + location.string() + (isDirectory ? " is no folder." : " is no file."));
        return std::nullopt;
    }
    // A folder needs read and search rights so its entries can be listed and reached; a file needs
    // read only.
    const int mode = isDirectory ? (R_OK | X_OK) : R_OK;
    if (::access(location.c_str(), mode) != 0) {
        Log::line("Sandbox Error: " + location.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return location;
}

} // namespace cookies
