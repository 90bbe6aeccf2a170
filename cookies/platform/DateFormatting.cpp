/*
 * Formats dates for people through ICU and for machines as ISO 8601, and finds the user's locale
 * from the environment. format builds an ICU formatter for the locale and the two styles, hands it
 * the time zone, and falls back to the ISO text when ICU makes no formatter.
 * preferredLanguageLocale reads LANGUAGE and then the POSIX locale variables through the helpers
 * below.
 */
#include "DateFormatting.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

namespace cookies {

namespace {

// None leaves the switch and gets kNone, which leaves that part out of the text.
icu::DateFormat::EStyle icuStyle(DateFormatting::Style style) {
    switch (style) {
    case DateFormatting::Style::Short:
        return icu::DateFormat::kShort;
    case DateFormatting::Style::Medium:
        return icu::DateFormat::kMedium;
    case DateFormatting::Style::Long:
        return icu::DateFormat::kLong;
    case DateFormatting::Style::Full:
        return icu::DateFormat::kFull;
    case DateFormatting::Style::None:
        break;
    }
    return icu::DateFormat::kNone;
}

// A locale id from an environment value: no character set, no modifier,
// nothing for the C locale.
std::optional<std::string> localeFromEnvironmentValue(std::string_view value) {
    // Cuts at the first "." or "@": "de_DE.UTF-8@euro" keeps "de_DE"; with neither character, npos
    // keeps the whole value.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::string DateFormatting::format(Date date, Style dateStyle, Style timeStyle, std::string_view localeId,
                                   std::string_view timeZoneId) {
    if (dateStyle == Style::None && timeStyle == Style::None)
        return {};
    const icu::Locale locale = icu::Locale::createCanonical(std::string(localeId).c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
    // When ICU makes no formatter for these styles and locale, the ISO text stands in, so the
    // caller still gets a date.
    if (!formatter)
        return iso8601String(date);
    // An unknown zone id gives ICU's "Etc/Unknown", which behaves like UTC.
    formatter->adoptTimeZone(
        timeZoneId.empty() ? icu::TimeZone::detectHostTimeZone()
                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                 timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())))));
    icu::UnicodeString text;
    // UDate counts milliseconds since 1970, so the seconds are scaled by 1000; fractions below a
    // millisecond are lost.
    formatter->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), text);
    std::string result;
    // toUTF8String appends to result and returns it.
    return text.toUTF8String(result);
}

std::string DateFormatting::preferredLanguageLocale() {
    if (const auto languages = environmentValue("LANGUAGE")) {
        std::string_view rest(*languages);
        // LANGUAGE is a colon-separated list; empty entries ("::fr_FR") are skipped, and only the
        // first non-empty entry counts: with "C:de_DE" the search stops at "C" and goes on to
        // LC_ALL instead of taking "de_DE".
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            if (!entry.empty()) {
                if (auto locale = localeFromEnvironmentValue(entry))
                    return *locale;
                break;
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const auto value = environmentValue(name))
            if (auto locale = localeFromEnvironmentValue(*value))
                return *locale;
    return "en_US";
}

std::string DateFormatting::iso8601String(Date date) {
    // Years 0001 to 9999 only: four digits, and always within time_t.
    constexpr double kFirst = -62135596800.0, kLast = 253402300799.0;
    // floor rounds toward the past, so -0.5 seconds becomes 1969-12-31T23:59:59Z rather than the
    // epoch itself.
    const double seconds = std::floor(date.timeIntervalSince1970());
    // Written as a negation so that NaN, which fails both comparisons, also gives an empty text.
    if (!(seconds >= kFirst && seconds <= kLast))
        return {};
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&time, &parts) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace cookies
