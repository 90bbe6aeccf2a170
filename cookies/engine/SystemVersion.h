#pragma once

#include <optional>
#include <string>

namespace cookies {

// The operating system's version as three numbers.
struct SystemVersion {
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long patch = 0;

    // The running system's version: the kernel release on Linux ("6.1.0-…").
    static SystemVersion operatingSystemVersion();
    // Reads the leading "major[.minor[.patch]]" of a release text.
    static std::optional<SystemVersion> fromReleaseText(const std::string& text);

    // The platform toolkit's build number that the library checks before it
    // starts: on Linux the C library's version as major × 100 + minor (2.36 → 236).
    static double toolkitVersionNumber();

    bool usesYosemite() const { return major == 10 && minor == 10; }
    // "major.minor.patch", or "major.minor" when the patch is 0.
    std::string localizedSystemVersion() const;
};

} // namespace cookies
