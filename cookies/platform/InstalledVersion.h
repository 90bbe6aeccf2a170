#pragma once

#include "Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cookies {

// The version of an installed browser as its installation or its profile
// records it, read from small files; no program is run. Every reader answers
// nothing when the file is missing, unreadable, or holds nothing that looks
// like a version (a digit first, no spaces or control characters, at most
// 64 characters).
class InstalledVersion {
  public:
    // A snap's "version:" in "<root>/snap/<name>/current/meta/snap.yaml".
    static std::optional<std::string> ofSnap(const Environment& environment, const std::string& snapName);

    // A flatpak application's newest release in its AppStream metadata
    // ("<installation>/app/<id>/current/active/files/share/metainfo/<id>.metainfo.xml",
    // or the older "appdata" name): the first "<release version=…>".
    static std::optional<std::string> ofFlatpak(const std::filesystem::path& installation,
                                                const std::string& appId);

    // The Chromium family's user-data folder: its "Last Version" file.
    static std::optional<std::string> ofChromiumUserData(const std::filesystem::path& folder);

    // A Firefox-family profile folder: "LastVersion" of its
    // "compatibility.ini" ("153.9.0_20250101000000/20250101000000" gives "153.9.0").
    static std::optional<std::string> ofFirefoxProfile(const std::filesystem::path& profile);

    // The text when it looks like a version, trimmed of surrounding spaces.
    static std::optional<std::string> plausible(std::string_view text);

    // Parsers of the files' contents, for the readers above.
    static std::optional<std::string> fromSnapYaml(std::string_view text);
    static std::optional<std::string> fromAppStream(std::string_view text);
    static std::optional<std::string> fromCompatibilityIni(std::string_view text);
};

} // namespace cookies
