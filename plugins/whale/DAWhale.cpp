#include "DAWhale.h"

#include "DABrowserInstallation.h"

namespace cookies {

// 20 was the Brave plug-in's before Brave became built in; it is left unused
// so that records kept from then never reach another browser.
long DAWhale::browserID() const {
    return 21;
}

std::optional<std::string> DAWhale::name() const {
    return "Naver Whale";
}

std::optional<std::string> DAWhale::shortName() const {
    return "Whale";
}

std::optional<std::string> DAWhale::downloadURL() const {
    return "https://whale.naver.com/en/download/";
}

std::filesystem::path DAWhale::profileRoot() const {
    if (environment().isMacOSLayout()) {
        return environment().home() / "Library/Application Support/Naver/Whale";
    }
    return environment().configHome() / "naver-whale";
}

std::string DAWhale::safeStorageApplication() const {
    return "whale";
}

// A plug-in, not one of the library's own modules.
bool DAWhale::isNativePlugin() const {
    return false;
}

bool DAWhale::isInstalled() {
    return DABrowserInstallation(environment()).statusForWebBrowserNamed(*name()) != nullptr;
}

} // namespace cookies
