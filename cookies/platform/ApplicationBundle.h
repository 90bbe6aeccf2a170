#pragma once

#include "PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cookies {

// What is known about one installed application: where it is, how to start
// it, its information dictionary and its icon. On the macos layout the path
// is the ".app" (or plug-in) bundle; on the linux layout it is the desktop
// entry, and the information dictionary is filled from that entry and from
// the version its installation records.
struct ApplicationBundle {
    static constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* kIdentifierKey = "CFBundleIdentifier";
    static constexpr const char* kNameKey = "CFBundleName";
    static constexpr const char* kExecutableKey = "CFBundleExecutable";
    static constexpr const char* kIconFileKey = "CFBundleIconFile";

    std::filesystem::path path;
    std::optional<std::filesystem::path> executablePath;
    // Always a dictionary; keys that are not known are absent.
    PropertyList info = PropertyList::dictionary();
    std::optional<std::filesystem::path> iconPath;

    // A string value of the information dictionary; nothing when absent or empty.
    std::optional<std::string> infoString(const std::string& key) const {
        const std::string* value = info[key].asString();
        if (value == nullptr || value->empty()) {
            return std::nullopt;
        }
        return *value;
    }
    std::optional<std::string> shortVersionString() const { return infoString(kShortVersionKey); }
    std::optional<std::string> bundleIdentifier() const { return infoString(kIdentifierKey); }
    std::optional<std::string> bundleName() const { return infoString(kNameKey); }
};

} // namespace cookies
