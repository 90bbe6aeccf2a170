/*
 * Checks cookies::DateFormatting against one fixed instant. It covers style pairs rendered in
 * en_US and UTC, other locales and zones, falling back to the process zone, ISO 8601 output, and
 * choosing the preferred language from locale variables. ScopedEnvironment sets variables for one
 * block and puts the old values back when it is destroyed, so cases that change TZ, LANGUAGE,
 * LC_ALL, LC_MESSAGES or LANG don't leak into later tests. Table-driven tests wrap each row in
 * SCOPED_TRACE, so a failure names the row's expected text.
 */
#include "DateFormatting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using cookies::Date;
using cookies::DateFormatting;
using Style = DateFormatting::Style;

namespace {

using Values = std::map<std::string, std::optional<std::string>>;

// Sets (or, for nothing, unsets) environment variables and puts the old
// values back when it goes away.
class ScopedEnvironment {
  public:
    // Saves each variable's current value first, or nullopt when it is unset, and then applies the
    // new value. Values is a std::map, so each name is saved and applied once.
    explicit ScopedEnvironment(const Values& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    // Restores from saved_ rather than from the applied values. A variable that was unset before
    // is removed again, not left holding the value a test gave it.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            apply(name, value);
    }
    // Copying is deleted so that two objects can never both restore the same variables when
    // destroyed.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // A value overwrites any existing variable, because setenv's third argument is 1. nullopt
    // removes the variable. Setting an empty string is not the same as unsetting, and the language
    // rows rely on that difference.
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    Values saved_;
};

// Sunday, 13 December 2026, 10:00:00 UTC.
const Date kKnownDate = Date::fromTimeIntervalSince1970(1797156000.0);

// CLDR puts a narrow no-break space between the time and AM/PM.
#define NNBSP "\u202F"

// Twelve style pairs formatted for en_US in UTC. None with None yields an empty string. Short and
// Medium dates join the time with a comma, while a Long date joins it with " at ".
TEST(DateFormattingTest, StylesInEnglishAndUTC) {
    const struct {
        Style dateStyle;
        Style timeStyle;
        const char* expected;
    } cases[] = {
        {Style::None, Style::None, ""},
        {Style::Short, Style::None, "12/13/26"},
        {Style::Medium, Style::None, "Dec 13, 2026"},
        {Style::Long, Style::None, "December 13, 2026"},
        {Style::Full, Style::None, "Sunday, December 13, 2026"},
        {Style::None, Style::Short, "10:00" NNBSP "AM"},
        {Style::None, Style::Medium, "10:00:00" NNBSP "AM"},
        {Style::None, Style::Long, "10:00:00" NNBSP "AM UTC"},
        {Style::None, Style::Full, "10:00:00" NNBSP "AM Coordinated Universal Time"},
        {Style::Short, Style::Short, "12/13/26, 10:00" NNBSP "AM"},
        {Style::Medium, Style::Medium, "Dec 13, 2026, 10:00:00" NNBSP "AM"},
        {Style::Long, Style::Short, "December 13, 2026 at 10:00" NNBSP "AM"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expected);
        EXPECT_EQ(DateFormatting::format(kKnownDate, testCase.dateStyle, testCase.timeStyle, "en_US", "UTC"),
                  testCase.expected);
    }
}

// The underscore and hyphen forms of a locale identifier give the same German text. New York is
// five hours behind UTC in winter, so 10:00 UTC shows as 5:00 AM. Adding 15 hours gives 01:00 UTC
// on the next day, which Kiritimati at UTC+14 shows as 3:00 PM on the day after the base day.
TEST(DateFormattingTest, LocaleAndTimeZoneAreHonoured) {
    EXPECT_EQ(DateFormatting::format(kKnownDate, Style::Medium, Style::Short, "de_DE", "UTC"),
              "13.12.2026, 10:00");
    EXPECT_EQ(DateFormatting::format(kKnownDate, Style::Medium, Style::Short, "de-DE", "UTC"),
              "13.12.2026, 10:00");
    EXPECT_EQ(DateFormatting::format(kKnownDate, Style::Long, Style::None, "fr_FR", "UTC"),
              "13 décembre 2026");
    EXPECT_EQ(DateFormatting::format(kKnownDate, Style::Medium, Style::Short, "en_US", "America/New_York"),
              "Dec 13, 2026, 5:00" NNBSP "AM");
    // Across the date line the day changes too.
    EXPECT_EQ(DateFormatting::format(kKnownDate.addingTimeInterval(15 * 3600), Style::Short, Style::Short,
                                     "en_US", "Pacific/Kiritimati"),
              "12/14/26, 3:00" NNBSP "PM");
}

// With no zone argument the formatter uses the process zone, taken here from TZ. Tokyo is UTC+9,
// so 10:00 UTC becomes 7:00 PM.
TEST(DateFormattingTest, WithoutAZoneTheLocalOneApplies) {
    const ScopedEnvironment environment(Values{{"TZ", "Asia/Tokyo"}});
    EXPECT_EQ(DateFormatting::format(kKnownDate, Style::Medium, Style::Short, "en_US"),
              "Dec 13, 2026, 7:00" NNBSP "PM");
}

// The output is whole seconds in UTC with a Z suffix. Fractions round toward the earlier second:
// 0.999 s later still prints :00, and −0.5 s prints the last second before the epoch. An offset of
// 0 from the reference date prints that reference instant. An instant too large to represent
// yields an empty string.
TEST(DateFormattingTest, ISO8601InUTC) {
    EXPECT_EQ(DateFormatting::iso8601String(kKnownDate), "2026-12-13T10:00:00Z");
    EXPECT_EQ(DateFormatting::iso8601String(kKnownDate.addingTimeInterval(0.999)), "2026-12-13T10:00:00Z");
    EXPECT_EQ(DateFormatting::iso8601String(Date::fromTimeIntervalSince1970(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(DateFormatting::iso8601String(Date::fromTimeIntervalSince1970(-0.5)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(DateFormatting::iso8601String(Date::fromTimeIntervalSinceReferenceDate(0)),
              "2001-01-01T00:00:00Z");
    EXPECT_EQ(DateFormatting::iso8601String(Date::fromTimeIntervalSince1970(1e300)), "");
}

// The rows fix the lookup order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. The first usable entry of a
// colon list wins. Empty values, empty list entries and the C and POSIX locales are skipped, even
// with a codeset as in C.UTF-8. Suffixes after '.' or '@' are dropped, so ":sr@latin:en" gives
// "sr". en_US is the answer when nothing usable remains.
TEST(DateFormattingTest, PreferredLanguageFollowsTheEnvironmentOrder) {
    // A named nullopt keeps the rows readable. Such entries unset the variable instead of leaving
    // whatever value the process had.
    const auto unset = std::nullopt;
    const struct {
        Values values;
        const char* expected;
    } cases[] = {
        {{{"LANGUAGE", "de_CH:fr_FR"},
          {"LC_ALL", "it_IT.UTF-8"},
          {"LC_MESSAGES", "es_ES"},
          {"LANG", "pt_BR"}},
         "de_CH"},
        {{{"LANGUAGE", unset}, {"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "es_ES"}, {"LANG", "pt_BR"}},
         "it_IT"},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "es_ES.UTF-8@euro"}, {"LANG", "pt_BR"}}, "es_ES"},
        {{{"LANGUAGE", unset}, {"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C"}, {"LANG", "fr_FR.ISO-8859-1"}},
         "fr_FR"},
        {{{"LANGUAGE", "C"}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "nl_NL"}}, "nl_NL"},
        {{{"LANGUAGE", ":sr@latin:en"}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "nl_NL"}}, "sr"},
        {{{"LANGUAGE", unset}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "C.UTF-8"}}, "en_US"},
        {{{"LANGUAGE", unset}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", unset}}, "en_US"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expected);
        // Built inside the loop, so each row's variables are restored before the next row sets its
        // own.
        const ScopedEnvironment environment(testCase.values);
        EXPECT_EQ(DateFormatting::preferredLanguageLocale(), testCase.expected);
    }
}

} // namespace
