/*
 * Tests the localized date formatter by steering its language and time zone through environment
 * variables. The fixture saves and clears the locale variables and TZ, sets TZ to UTC, and
 * restores every saved value after each test, so formatting one fixed instant shows which locale
 * and zone the formatter picked up.
 */
#include "DALocalizedDateFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using cookies::Date;
namespace Formatter = cookies::DALocalizedDateFormatter;
using Style = Formatter::Style;

namespace {

// Puts the user's language and time zone in place for one test and restores
// the previous environment afterwards.
class DALocalizedDateFormatterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "TZ"}) {
            const char* value = std::getenv(name);
            // A variable that was not set is saved as nullopt, so TearDown unsets it again rather
            // than setting it to an empty value.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
        ::setenv("TZ", "UTC", 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Sunday, 13 December 2026, 10:00:00 UTC.
const Date kKnownDate = Date::fromTimeIntervalSince1970(1797156000.0);

TEST_F(DALocalizedDateFormatterTest, UsesThePreferredLanguageAndLocalZone) {
    const struct {
        const char* language;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", "13.12.2026, 10:00"},
        {"en_GB", "13 Dec 2026, 10:00"},
        {"en_US", "Dec 13, 2026, 10:00\u202FAM"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.language);
        ::setenv("LANG", testCase.language, 1);
        EXPECT_EQ(Formatter::localizedStringFromDate(kKnownDate, Style::Medium, Style::Short),
                  testCase.expected);
    }

    ::setenv("TZ", "Asia/Tokyo", 1);
    // Tokyo is nine hours ahead of UTC, so 10:00 becomes 7:00 PM, and with no date style only the
    // time is printed.
    EXPECT_EQ(Formatter::localizedStringFromDate(kKnownDate, Style::None, Style::Short), "7:00\u202FPM");
}

TEST_F(DALocalizedDateFormatterTest, CurrentDateIsTodayInMediumStyleWithoutTime) {
    ::setenv("LANGUAGE", "de_DE", 1);
    // Formatting today before and after covers a midnight in between.
    const std::string before =
        cookies::DateFormatting::format(Date::now(), Style::Medium, Style::None, "de_DE", "UTC");
    const std::string current = Formatter::currentDate();
    const std::string after =
        cookies::DateFormatting::format(Date::now(), Style::Medium, Style::None, "de_DE", "UTC");

    EXPECT_TRUE(current == before || current == after) << current;
    // Medium date style with no time style leaves no colon in the output.
    EXPECT_EQ(current.find(':'), std::string::npos);
}

} // namespace
