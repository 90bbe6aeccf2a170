/*
 * Answers this browser module's fixed identity and its profile folder, which lies under
 * Library/Application Support in the home folder on the macOS layout and under the configuration
 * home otherwise.
 */
#include "DAAviator.h"

namespace cookies {

long DAAviator::browserID() const {
    return 11;
}

std::optional<std::string> DAAviator::name() const {
    return "WhiteHat Aviator";
}

std::optional<std::string> DAAviator::shortName() const {
    return "Aviator";
}

std::optional<std::string> DAAviator::downloadURL() const {
    return "https://www.whitehatsec.com/aviator/";
}

std::filesystem::path DAAviator::profileRoot() const {
    if (environment().isMacOSLayout()) {
        return environment().home() / "Library/Application Support/Aviator";
    }
    return environment().configHome() / "aviator";
}

} // namespace cookies
