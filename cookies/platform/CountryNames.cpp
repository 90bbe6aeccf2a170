#include "CountryNames.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace cookies {
namespace {

std::optional<std::string> lookUp(std::string_view code, const icu::Locale& displayLocale) {
    if (code.size() != 2) {
        return std::nullopt;
    }
    std::string region;
    for (char c : code) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c < 'A' || c > 'Z') {
            return std::nullopt;
        }
        region.push_back(c);
    }
    // "ZZ" is the code for an unknown region; its "name" says just that.
    if (region == "ZZ") {
        return std::nullopt;
    }

    const icu::Locale locale("", region.c_str());
    icu::UnicodeString name;
    locale.getDisplayCountry(displayLocale, name);
    // For a code it has no data for, ICU answers the code itself.
    if (name.isEmpty() || name == icu::UnicodeString(region.c_str(), "")) {
        return std::nullopt;
    }
    std::string text;
    name.toUTF8String(text);
    return text;
}

} // namespace

std::optional<std::string> CountryNames::displayName(std::string_view code) {
    return lookUp(code, icu::Locale::getDefault());
}

std::optional<std::string> CountryNames::displayName(std::string_view code, const std::string& localeName) {
    return lookUp(code, icu::Locale(localeName.c_str()));
}

} // namespace cookies
