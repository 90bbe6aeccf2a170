/*
 * A module for one browser that can be installed two ways, chosen at construction. Every answer
 * switches on install_, so the package and the flatpak each get their own ID, names, download page
 * and profile root, and their stores are kept apart.
 */
#include "DABrave.h"

#include "DAInstallPlaces.h"

namespace cookies {

DABrave::DABrave(Environment environment, UserDefaults* defaults, Install install)
    : DAChromeFamily(std::move(environment), defaults), install_(install) {}

long DABrave::browserID() const {
    // A separate ID per install keeps cookies, undo records and schedules of the two stores from
    // being mixed up.
    return install_ == Install::Flatpak ? 1007 : 12;
}

std::optional<std::string> DABrave::name() const {
    return install_ == Install::Flatpak ? "Brave Browser (Flatpak)" : "Brave Browser";
}

std::optional<std::string> DABrave::shortName() const {
    return install_ == Install::Flatpak ? "Brave (Flatpak)" : "Brave";
}

std::optional<std::string> DABrave::downloadURL() const {
    return install_ == Install::Flatpak ? "https://flathub.org/apps/com.brave.Browser"
                                        : "https://brave.com/download/";
}

std::filesystem::path DABrave::profileRoot() const {
    // The flatpak keeps its configuration inside the sandbox folder that DAInstallPlaces resolves
    // for the app ID. It is checked first because the macOS and Linux branches below would
    // otherwise point at the package's folder.
    if (install_ == Install::Flatpak) {
        return DAInstallPlaces::flatpakConfig(environment(), "com.brave.Browser") /
               "BraveSoftware/Brave-Browser";
    }
    if (environment().isMacOSLayout()) {
        return environment().home() / "Library/Application Support/BraveSoftware/Brave-Browser";
    }
    return environment().configHome() / "BraveSoftware/Brave-Browser";
}

std::string DABrave::safeStorageApplication() const {
    return "brave";
}

} // namespace cookies
