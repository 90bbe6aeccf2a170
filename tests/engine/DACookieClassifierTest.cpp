/*
 * Tests the cookie classifier: the ad-cookie rules against fixed definitions, the login and Flash
 * checks, and the substring matcher. The matcher must agree with TextComparison's case- and
 * diacritic-insensitive containment, on hand-picked inputs and on random ones. Cookies come from a
 * helper whose defaults each case overrides one part at a time. Definitions come from one
 * snapshot, built on first use and shared by every test.
 */
#include "DACookieClassifier.h"
#include "DACookieDefinitions.h"
#include "TestSupport.h"
#include "TextComparison.h"

#include <gtest/gtest.h>

#include <random>

using namespace cookies;

namespace {

// The defaults give a harmless cookie: browser 1, domain .example.org, value abc123, not secure,
// so each case changes only the part it tests.
DAHTTPCookie cookie(const std::string& name, const std::string& value = "abc123",
                    const std::string& domain = ".example.org", long browserID = 1, bool secure = false) {
    return *DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, value, browserID, secure);
}

// Definitions whose entries no fixed rule would find on its own.
const DefinitionsSnapshot& fixtureDefinitions() {
    // The non-string 42 and the empty host entry sit among the real entries. The harmless row
    // below shows that the empty host matches no domain.
    static const DefinitionsSnapshot snapshot([] {
        PropertyList definitions = PropertyList::dictionary();
        definitions.set("Version", "test");
        definitions.set("Bad Cookies", PropertyList::Array{"PREF", "Crème", 42});
        definitions.set("Bad Hosts", PropertyList::Array{"tracker.example", "Ádserver.test", ""});
        return definitions;
    }());
    return snapshot;
}

// One row of the rule table: the cookie's parts, the plug-in flag passed to isAdCookie, and the
// expected answer.
struct AdCase {
    const char* what;
    const char* name;
    const char* value;
    const char* domain;
    long browserID;
    bool treatPlugins;
    bool expected;
};

const AdCase kAdCases[] = {
    {"harmless cookie", "lang", "en", ".example.org", 1, false, false},
    // 1: plug-in cookies, only with the flag.
    {"Flash with the flag", "lang", "en", ".example.org", 9, true, true},
    {"Silverlight with the flag", "lang", "en", ".example.org", 10, true, true},
    {"Flash without the flag", "lang", "en", ".example.org", 9, false, false},
    {"another browser with the flag", "lang", "en", ".example.org", 11, true, false},
    // 2: a leading underscore only.
    {"leading underscore", "_private", "en", ".example.org", 1, false, true},
    {"inner underscore", "a_b", "en", ".example.org", 1, false, false},
    // 3: value fragments, case and diacritics ignored.
    {"value with %20", "lang", "hello%20world", ".example.org", 1, false, true},
    {"value with an address", "lang", "HTTPS://example.org/", ".example.org", 1, false, true},
    {"value with an accented referral", "lang", "RÉFERRAL-42", ".example.org", 1, false, true},
    {"value with split fragment", "lang", "ht tp", ".example.org", 1, false, false},
    // 4: keywords anywhere in the name.
    {"identifier in any case", "sessionId", "x", ".example.org", 1, false, true},
    {"accented identifier", "ÍD", "x", ".example.org", 1, false, true},
    {"tracking keyword in upper case", "X_TRACKER", "x", ".example.org", 1, false, true},
    {"double underscore inside", "pf__x", "x", ".example.org", 1, false, true},
    // 5: exact names only.
    {"bad cookie", "PREF", "x", ".example.org", 1, false, true},
    {"bad cookie in another case", "pref", "x", ".example.org", 1, false, false},
    {"bad cookie with its accent", "Crème", "x", ".example.org", 1, false, true},
    {"bad cookie without its accent", "Creme", "x", ".example.org", 1, false, false},
    // 6: host fragments, case and diacritics ignored.
    {"bad host in upper case", "lang", "x", "www.Tracker.example", 1, false, true},
    {"bad host entry with an accent", "lang", "x", ".ads.adserver.test", 1, false, true},
    {"bad host inside a longer host", "lang", "x", "nottracker.example", 1, false, true},
    {"domain without a host is used as it is", "lang", "x", "a#tracker.example", 1, false, true},
    {"host cut to its registrable part", "lang", "x", "tracker.example.org", 1, false, false},
};

// All rows share one assertion, so SCOPED_TRACE names the row that fails.
TEST(DACookieClassifierTest, TrackingRulesInOrder) {
    for (const auto& c : kAdCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DACookieClassifier::isAdCookie(cookie(c.name, c.value, c.domain, c.browserID),
                                                 &fixtureDefinitions(), c.treatPlugins),
                  c.expected);
    }
}

// Without definitions, PREF and a bad host pass, but the underscore rule and the Silverlight
// plug-in rule (browser 10 with the flag) still fire.
TEST(DACookieClassifierTest, WithoutDefinitionsOnlyTheFixedRulesApply) {
    EXPECT_FALSE(DACookieClassifier::isAdCookie(cookie("PREF"), nullptr, false));
    EXPECT_FALSE(DACookieClassifier::isAdCookie(cookie("lang", "x", "www.tracker.example"), nullptr, false));
    EXPECT_TRUE(DACookieClassifier::isAdCookie(cookie("_private"), nullptr, false));
    EXPECT_TRUE(DACookieClassifier::isAdCookie(cookie("lang", "x", ".example.org", 10), nullptr, true));
}

// An empty dictionary still gives a usable snapshot, only one with no entries, so nothing is
// flagged.
TEST(DACookieClassifierTest, EmptyDefinitionsFindNothing) {
    const DefinitionsSnapshot empty(PropertyList::dictionary());
    EXPECT_FALSE(DACookieClassifier::isAdCookie(cookie("PREF", "x", "www.tracker.example"), &empty, false));
}

// A login cookie needs both the secure flag and a login word in its name, matched in any case and
// with accents ignored. "Séssion" counts; an insecure "AUTH_ToKeN" and a secure "lang" do not.
TEST(DACookieClassifierTest, LoginCookiesAreSecureWithALoginKeyword) {
    struct Case {
        const char* name;
        bool secure;
        bool expected;
    };
    const Case cases[] = {
        {"AUTH_ToKeN", true, true}, {"AUTH_ToKeN", false, false}, {"USERNAME", true, true},
        {"Séssion", true, true},    {"login_state", true, true},  {"lang", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DACookieClassifier::isLoginCookie(cookie(c.name, "x", ".example.org", 1, c.secure)),
                  c.expected);
    }
}

// Flash is told by browser ID 9 alone. Once stripPropertiesUsingSource drops the browser ID, the
// same cookie is no longer a Flash cookie.
TEST(DACookieClassifierTest, FlashCookiesComeFromTheFlashModule) {
    EXPECT_TRUE(DACookieClassifier::isFlashCookie(cookie("lang", "x", ".example.org", 9)));
    EXPECT_FALSE(DACookieClassifier::isFlashCookie(cookie("lang", "x", ".example.org", 10)));
    const auto withoutBrowser =
        DAHTTPCookie::stripPropertiesUsingSource(cookie("lang", "x", ".example.org", 9));
    EXPECT_FALSE(DACookieClassifier::isFlashCookie(withoutBrowser));
}

// The matcher must answer what TextComparison::contains answers for each needle.
bool containsAny(std::string_view text, const std::vector<std::string>& needles) {
    // This is the reference answer: true when TextComparison finds any needle with case and
    // accents ignored, and false for an empty needle list.
    const auto options = TextComparison::CaseInsensitive | TextComparison::DiacriticInsensitive;
    return std::any_of(needles.begin(), needles.end(), [&](const std::string& needle) {
        return TextComparison::contains(text, needle, options);
    });
}

TEST(DACookieClassifierTest, MatcherAgreesWithTextComparison) {
    struct Case {
        std::vector<std::string> needles;
        const char* text;
    };
    // Multi-pattern cases check the fall-back between needles. In "abcx", the matcher follows a,
    // b, c along "abcd", fails at x, and must continue from "bc" to finish "bcx".
    const Case cases[] = {
        {{"he", "she", "his", "hers"}, "ushers"},
        {{"abcd", "bcx"}, "abcx"}, // found only through a failure link
        {{"abcd", "bcx"}, "abcbcd"},
        {{"a"}, "xa\u0903"}, // a spacing mark continues the letter
        {{"a"}, "xa\u0903a"},
        {{"fi"}, "\uFB01le"},          // the ligature folds to "fi"
        {{"ss"}, "Stra\u00DFe"},       // full case folding
        {{"k"}, "\u212A"},             // Kelvin sign
        {{"e"}, "caf\u00E9"},          // precomposed accent
        {{"\u00E9t\u00E9"}, "ETE"},    // accented needle
        {{"cafe"}, "cafe\u0301 noir"}, // decomposed accent after the match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DACookieClassifier::SubstringMatcher(c.needles).matches(c.text),
                  containsAny(c.text, c.needles));
    }

    // Random texts and needle sets over a small alphabet with case,
    // accents and overlaps.
    const std::vector<std::string> alphabet = {"a",      "b",       "A",      "B", "\u00E9",
                                               "\u00C9", "e\u0301", "\u00DF", "s", "S"};
    // A fixed seed draws the same 500 cases on every run, so a failure can be replayed.
    std::mt19937 random(20261213);
    auto word = [&](std::size_t maxLength) {
        std::string text;
        const auto length = 1 + random() % maxLength;
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[random() % alphabet.size()];
        }
        return text;
    };
    // Each round has 1 to 5 needles of 1 to 3 symbols and a text of 1 to 10 symbols. ASSERT stops
    // at the first disagreement, and SCOPED_TRACE prints its text.
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> needles;
        const auto count = 1 + random() % 5;
        for (std::size_t i = 0; i < count; ++i) {
            needles.push_back(word(3));
        }
        const std::string text = word(10);
        SCOPED_TRACE(text);
        ASSERT_EQ(DACookieClassifier::SubstringMatcher(needles).matches(text), containsAny(text, needles));
    }
}

TEST(DACookieClassifierTest, EmptyNeedlesMatchNothing) {
    const std::vector<std::string> needles = {"", "\u0301"}; // the lone mark folds away
    // Both needles fold to nothing, so the matcher holds no needles and matches no text. A
    // default-built matcher behaves the same.
    const DACookieClassifier::SubstringMatcher matcher(needles);
    EXPECT_TRUE(matcher.empty());
    EXPECT_FALSE(matcher.matches("anything"));
    EXPECT_FALSE(DACookieClassifier::SubstringMatcher().matches("anything"));
}

} // namespace
