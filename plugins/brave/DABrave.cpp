/*
 * Fills in the browser's fixed identity for the Chromium-family base: its number, names, download
 * page and profile folder. The folder depends on the environment's layout. Whether it is installed
 * is decided by looking up its full name in the installation status.
 */
#include "DABrave.h"

#include "DABrowserInstallation.h"

namespace cookies {

long DABrave::browserID() const {
    return 20;
}

std::optional<std::string> DABrave::name() const {
    return "Brave Browser";
}

std::optional<std::string> DABrave::shortName() const {
    return "Brave";
}

std::optional<std::string> DABrave::downloadURL() const {
    return "https://brave.com/download/";
}

std::filesystem::path DABrave::profileRoot() const {
    // A macOS layout keeps the profile under the home folder's Application Support; any other
    // layout keeps it under the config home.
    if (environment().isMacOSLayout()) {
        return environment().home() / "Library/Application Support/BraveSoftware/Brave-Browser";
    }
    return environment().configHome() / "BraveSoftware/Brave-Browser";
}

// A plug-in, not one of the library's own modules.
bool DABrave::isNativePlugin() const {
    return false;
}

bool DABrave::isInstalled() {
    // DABrave::name always answers a value, so the dereference never meets an empty optional.
    return DABrowserInstallation(environment()).statusForWebBrowserNamed(*name()) != nullptr;
}

} // namespace cookies
