#pragma once

#include "Date.h"

#include <string>
#include <string_view>

namespace cookies {

// Dates as people read them (ICU date and time styles in a locale) and as
// machines read them (ISO 8601).
class DateFormatting {
  public:
    // The ICU date format styles; None leaves that part out.
    enum class Style { None, Short, Medium, Long, Full };

    // The date in the locale ("en_US", also "en-US") and time zone (an IANA
    // id such as "Europe/Berlin"; empty: the local time zone). Both styles
    // None give an empty text.
    static std::string format(Date date, Style dateStyle, Style timeStyle, std::string_view localeId,
                              std::string_view timeZoneId = {});

    // The user's first preferred language as a locale id ("de_DE"): the first
    // entry of LANGUAGE, else LC_ALL, LC_MESSAGES, LANG, skipping "C",
    // "POSIX" and empty values and dropping the character set (".UTF-8") and
    // modifier ("@euro"); "en_US" when none is set.
    static std::string preferredLanguageLocale();

    // "2026-12-13T10:00:00Z": UTC, whole seconds (fractions are dropped).
    static std::string iso8601String(Date date);
};

} // namespace cookies
