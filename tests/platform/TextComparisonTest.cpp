#include "TextComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using cookies::TextComparison;

namespace {

constexpr auto kNone = TextComparison::None;
constexpr auto kC = TextComparison::CaseInsensitive;
constexpr auto kD = TextComparison::DiacriticInsensitive;
constexpr auto kCD = TextComparison::CaseInsensitive | TextComparison::DiacriticInsensitive;

TEST(TextComparisonTest, FoldAppliesTheChosenOptions) {
    const struct {
        std::string text;
        TextComparison::Options options;
        std::string folded;
    } cases[] = {
        {"MiXeD.Example.COM", kNone, "MiXeD.Example.COM"},
        {"MiXeD.Example.COM", kC, "mixed.example.com"},
        {"Straße", kC, "strasse"},
        {"ÉCOLE", kC, "école"},
        {"ÉCOLE", kD, "ECOLE"},
        {"ÉCOLE", kCD, "ecole"},
        {"e\u0301cole", kNone, "école"}, // decomposed input comes out composed
        {"ĦÅ\u0323", kD, "ĦA"},          // marks go, letters without decomposition stay
        {"İstanbul", kCD, "istanbul"},   // the dot that folding adds is a mark too
        {"ΣΊΣΥΦΟΣ", kC, "σίσυφοσ"},
        {"ǅ", kC, "ǆ"},
        {"a\xff"
         "b",
         kNone, "a\uFFFDb"},
        {"trunc\xc3", kC, "trunc\uFFFD"},
        {"\xed\xa0\x80", kCD, "\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate is ill-formed
        {"", kCD, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(TextComparison::fold(testCase.text, testCase.options), testCase.folded);
    }
}

TEST(TextComparisonTest, Equals) {
    const struct {
        std::string a;
        std::string b;
        TextComparison::Options options;
        bool equal;
    } cases[] = {
        {"Google", "google", kNone, false},    {"Google", "google", kC, true},
        {"Google", "google", kD, false},       {"Crème", "creme", kC, false},
        {"Crème", "creme", kD, false},         {"Crème", "creme", kCD, true},
        {"Cre\u0300me", "Crème", kNone, true}, {"STRASSE", "straße", kC, true},
        {"σίσυφος", "ΣΊΣΥΦΟΣ", kCD, true},     {"ø", "o", kCD, false},
        {"a\xff", "a\xfe", kNone, true}, // both read as U+FFFD
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.a + " / " + testCase.b + " / " + std::to_string(testCase.options));
        EXPECT_EQ(TextComparison::equals(testCase.a, testCase.b, testCase.options), testCase.equal);
    }
}

TEST(TextComparisonTest, SubstringOperators) {
    enum Operator { Contains, BeginsWith, EndsWith };
    const struct {
        Operator op;
        std::string text;
        std::string part;
        TextComparison::Options options;
        bool expected;
    } cases[] = {
        {Contains, "ads.DoubleClick.net", "doubleclick", kNone, false},
        {Contains, "ads.DoubleClick.net", "doubleclick", kC, true},
        {Contains, "anything", "", kNone, true},
        {Contains, "", "", kCD, true},
        {Contains, "", "a", kCD, false},
        {Contains, "Café", "cafe", kC, false},
        {Contains, "Café", "cafe", kCD, true},
        {Contains, "cafe\u0301", "cafe", kNone, false},
        {Contains, "q\u0307q", "q", kNone, true},   // the second q stands alone
        {Contains, "xq\u0307y", "q", kNone, false}, // the only q carries a mark
        {Contains, "xq\u0307y", "q", kD, true},
        {Contains, "Münchner Straße", "MUNCHNER STRASSE", kCD, true},
        {BeginsWith, "Éclair", "e", kCD, true},
        {BeginsWith, "Éclair", "e", kC, false},
        {BeginsWith, "q\u0307rest", "q", kNone, false},
        {BeginsWith, "short", "shorter", kC, false},
        {EndsWith, "tracker.EXAMPLE.com", ".example.COM", kC, true},
        {EndsWith, "tracker.example.com", ".example.COM", kNone, false},
        {EndsWith, "résumé", "sume", kD, true},
        {EndsWith, "bad\xff", "\xfe", kNone, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text + " / " + testCase.part + " / " + std::to_string(testCase.options));
        bool result = false;
        switch (testCase.op) {
        case Contains:
            result = TextComparison::contains(testCase.text, testCase.part, testCase.options);
            break;
        case BeginsWith:
            result = TextComparison::beginsWith(testCase.text, testCase.part, testCase.options);
            break;
        case EndsWith:
            result = TextComparison::endsWith(testCase.text, testCase.part, testCase.options);
            break;
        }
        EXPECT_EQ(result, testCase.expected);
    }
}

TEST(TextComparisonTest, CompareOrdersConsistentlyWithEquals) {
    EXPECT_EQ(TextComparison::compare("apple", "Banana", kNone), std::weak_ordering::greater);
    EXPECT_EQ(TextComparison::compare("apple", "Banana", kC), std::weak_ordering::less);
    EXPECT_EQ(TextComparison::compare("École", "ecole", kCD), std::weak_ordering::equivalent);
    EXPECT_EQ(TextComparison::compare("École", "ecole", kC), std::weak_ordering::greater);
    EXPECT_EQ(TextComparison::compare("e\u0301", "é", kNone), std::weak_ordering::equivalent);

    std::vector<std::string> names = {"Zeta", "éclair", "alpha", "Eclair", "beta"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return TextComparison::compare(a, b, kCD) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "éclair", "Eclair", "Zeta"}));
}

} // namespace
