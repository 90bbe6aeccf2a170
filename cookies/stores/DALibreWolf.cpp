#include "DALibreWolf.h"

#include "DAInstallPlaces.h"

namespace cookies {

long DALibreWolf::browserID() const {
    return 15;
}

std::optional<std::string> DALibreWolf::name() const {
    return "LibreWolf";
}

std::optional<std::string> DALibreWolf::shortName() const {
    return name();
}

std::optional<std::string> DALibreWolf::downloadURL() const {
    return "https://librewolf.net/installation/";
}

std::vector<std::filesystem::path> DALibreWolf::profileRoots() const {
    return {environment().home() / ".librewolf",
            DAInstallPlaces::flatpakHome(environment(), "io.gitlab.librewolf-community") / ".librewolf"};
}

std::filesystem::path DALibreWolf::macOSProfileRoot() const {
    return environment().home() / "Library/Application Support/librewolf";
}

} // namespace cookies
