/*
 * Checks CountryNames::displayName. Known two-letter codes in either case are named in the
 * requested locale. Malformed or unnamed codes give nullopt with or without a locale, and the
 * one-argument form still yields a name that is not just the upper-cased code.
 */
#include "CountryNames.h"

#include <gtest/gtest.h>

namespace {

using cookies::CountryNames;

TEST(CountryNames, NamesInTheRequestedLocale) {
    struct Case {
        const char* code;
        const char* locale;
        const char* name;
    };
    const Case cases[] = {
        {"fr", "en", "France"},
        {"GB", "en", "United Kingdom"},
        {"de", "de", "Deutschland"},
        {"ch", "fr", "Suisse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CountryNames::displayName(c.code, c.locale), c.name);
    }
}

TEST(CountryNames, NothingForCodesWithoutAName) {
    // Covers unnamed codes, codes of the wrong length, non-letters, an empty string and a code
    // holding a non-ASCII byte.
    for (const char* code : {"qq", "xx", "zz", "N/A", "", "f", "fra", "1a", "f\xc3"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CountryNames::displayName(code, "en"), std::nullopt);
        EXPECT_EQ(CountryNames::displayName(code), std::nullopt);
    }
}

TEST(CountryNames, DefaultLocaleGivesSomeName) {
    auto name = CountryNames::displayName("jp");
    ASSERT_TRUE(name.has_value());
    EXPECT_NE(*name, "JP");
}

} // namespace
