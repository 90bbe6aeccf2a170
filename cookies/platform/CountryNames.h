#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cookies {

// Display names of ISO 3166 two-letter country codes, from ICU's locale data.
class CountryNames {
  public:
    // The name in the system's default locale ("fr" -> "France" in English).
    // Nothing when the code is not two ASCII letters or ICU has no name for it.
    static std::optional<std::string> displayName(std::string_view code);
    // The same in the named ICU locale ("de", "fr_CA", ...).
    static std::optional<std::string> displayName(std::string_view code, const std::string& localeName);
};

} // namespace cookies
