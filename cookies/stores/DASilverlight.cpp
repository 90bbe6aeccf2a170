#include "DASilverlight.h"

#include "Bundle.h"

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

// The library's own image; the plug-in bundle has no icon of its own.
std::optional<std::filesystem::path> DASilverlight::icon() {
    return Bundle::libraryBundle().pathForResource("Silverlight", "svg");
}

bool DASilverlight::isNativePlugin() const {
    return true;
}

} // namespace cookies
