#include "DAiCab.h"

namespace cookies {

long DAiCab::browserID() const {
    return 7;
}

std::optional<std::string> DAiCab::name() const {
    return "iCab";
}

std::optional<std::filesystem::path> DAiCab::pathToDatabase() {
    const auto& home = environment().home();
    return home / "Library/Preferences/iCab/iCab 4 Cookies";
}

std::optional<std::string> DAiCab::downloadURL() const {
    return "https://www.icab.de/download.html";
}

bool DAiCab::isNativePlugin() const {
    return true;
}

} // namespace cookies
