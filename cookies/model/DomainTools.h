#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cookies {

// Turning cookie domains, URLs and folder names into the host names the
// system compares and shows.
namespace DomainTools {

// The normalised host of a cookie domain, URL or folder name: scheme, path
// and a leading "." or "www." removed, cut down to the registrable labels
// (three for a country second-level domain such as "bbc.co.uk", otherwise two),
// in lower case. Dotted addresses come back unchanged. Nothing for strings
// shorter than 3 characters, strings containing "#", and strings that are
// too short once stripped (those are logged).
std::optional<std::string> host(std::string_view string);

// The last dot-separated label, except "uk" -> "gb", "com" -> "us",
// "net" and "info" -> "N/A".
std::string TLD(std::string_view string);

// The system locale's name of the country whose code is TLD(string);
// "N/A" when there is none.
std::string country(std::string_view string);

// Whether the string is a dotted address: only digits, "." and ":" and
// exactly three "." ("10.0.0.1", "10.0.0.1:8080"). Empty strings are not.
bool isIP(std::string_view string);

} // namespace DomainTools
} // namespace cookies
