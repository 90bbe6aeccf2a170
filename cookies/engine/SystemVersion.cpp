/*
 * Reads versions out of release texts and formats them; fromReleaseText serves both the kernel
 * release from uname and the C library's version text, and a failure of either becomes 0.0.0.
 */
#include "SystemVersion.h"

#include <fmt/format.h>

#include <cctype>
#include <gnu/libc-version.h>
#include <sys/utsname.h>

namespace cookies {

std::optional<SystemVersion> SystemVersion::fromReleaseText(const std::string& text) {
    unsigned long parts[3] = {0, 0, 0};
    std::size_t i = 0;
    int part = 0;
    bool any = false;
    // Up to three dot-separated digit runs are read from the start and reading stops at the first
    // other character: "6.1.0-13" gives 6.1.0, "5.15" gives 5.15.0, "6." gives 6.0.0, and text not
    // starting with a digit gives nothing.
    while (part < 3 && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        unsigned long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            // A run above 1000000 refuses the whole text, which keeps the sum from overflowing.
            if (value > 1000000) {
                return std::nullopt;
            }
            ++i;
        }
        parts[part++] = value;
        any = true;
        if (i < text.size() && text[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return SystemVersion{parts[0], parts[1], parts[2]};
}

SystemVersion SystemVersion::operatingSystemVersion() {
    utsname info{};
    if (::uname(&info) != 0) {
        return {};
    }
    return fromReleaseText(info.release).value_or(SystemVersion{});
}

double SystemVersion::toolkitVersionNumber() {
    const auto version = fromReleaseText(::gnu_get_libc_version()).value_or(SystemVersion{});
    return static_cast<double>(version.major * 100 + version.minor);
}

std::string SystemVersion::localizedSystemVersion() const {
    // For example 6.1.0 formats as "6.1" and 6.1.2 as "6.1.2".
    if (patch != 0) {
        return fmt::format("{}.{}.{}", major, minor, patch);
    }
    return fmt::format("{}.{}", major, minor);
}

} // namespace cookies
