#include "DASilverlight.h"

namespace cookies {

long DASilverlight::browserID() const {
    return 10;
}

std::optional<std::string> DASilverlight::name() const {
    return "Microsoft Silverlight";
}

std::optional<std::string> DASilverlight::shortName() const {
    return "Silverlight";
}

std::optional<std::filesystem::path> DASilverlight::pathToDatabase() {
    const auto& home = environment().home();
    return home / "Library/Application Support/Microsoft/Silverlight/is";
}

bool DASilverlight::isNativePlugin() const {
    return true;
}

} // namespace cookies
