/*
 * Checks the predicate language that filters domain groups. DAPredicate::predicateWithFormat
 * parses a text with optional %@ and %d arguments, and evaluateWithObject tests the result against
 * values that DASourceTabItemValues::make draws from a group plus look-ups for list status and
 * visit count. The fixture holds one example.de group with three cookies and fixed look-ups, and
 * evaluate parses and evaluates in one step, failing the test on a parse error. Further tests
 * check that arguments stay values, that malformed text yields an error, and that rows from the
 * smart-cleaning editor become predicate text the parser accepts.
 */
#include "DAPredicate.h"
#include "DASavedSearch.h"
#include "DASourceTabItemValues.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using cookies::DAHTTPCookie;

namespace {

// Every cookie gets the domain .shop.example.de, which the SUBQUERY case on $x.domain matches;
// only name, value and browser vary.
DAHTTPCookie cookie(const std::string& name, const std::string& value, long browser) {
    return *DAHTTPCookie::createCookieWithURL(".shop.example.de", name, 1800000000, value, browser, true);
}

class DAPredicateTest : public ::testing::Test {
  protected:
    DAPredicateTest() {
        item = *DASourceTabItem::initWithDomain(
            "example.de",
            {cookie("__utma", "1.2", 3), cookie("SessionToken", "abc", 2), cookie("Prefs", "café", 3)});
        item.tracks = true;
        item.secure = true;
        item.numberOfTrackingCookies = 1;
        // The fixed look-ups give listStatus -1 and visitCount 7 for any domain, and the number
        // cases below are written against them.
        lookUps.listStatus = [](const std::string&) { return -1; };
        lookUps.visitCount = [](const std::string&) { return 7L; };
    }

    bool evaluate(const std::string& text, const std::vector<DAPredicateValue>& arguments = {}) {
        std::string error;
        const auto predicate = DAPredicate::predicateWithFormat(text, arguments, &error);
        EXPECT_TRUE(predicate.has_value()) << text << ": " << error;
        // A failed parse yields false, so a bad text fails the EXPECT above and also any case
        // expected to hold.
        return predicate && predicate->evaluateWithObject(DASourceTabItemValues::make(item, lookUps));
    }

    DASourceTabItem item;
    DASourceTabItemValues::LookUps lookUps;
};

TEST_F(DAPredicateTest, ConditionsOverDomainGroups) {
    const struct {
        const char* text;
        bool holds;
    } cases[] = {
        // Text comparisons are exact unless modified.
        {"domain CONTAINS \"example\"", true},
        {"domain CONTAINS \"EXAMPLE\"", false},
        {"domain CONTAINS[c] \"EXAMPLE\"", true},
        {"domain BEGINSWITH 'ex' AND domain ENDSWITH \".de\"", true},
        {"domain == \"example.de\"", true},
        {"domain != \"example.de\"", false},
        // Lists: CONTAINS is element equality; == never holds, != always does.
        {"cookies.name CONTAINS \"Prefs\"", true},
        {"cookies.name CONTAINS \"Pref\"", false},
        {"cookies.name NOT CONTAINS \"Pref\"", true},
        {"cookies.name == \"Prefs\"", false},
        {"cookies.name != \"Prefs\"", true},
        {"cookies.value CONTAINS[d] \"cafe\"", true},
        {"cookies.value CONTAINS \"cafe\"", false},
        // Booleans and numbers.
        {"tracks == 1 && visitCount > 5", true},
        {"NOT (tracks == 1 && visitCount > 5 )", false},
        {"secure == TRUE || unread == 1", true},
        {"hasLoginCookies == 1 && listStatus != 1", false},
        {"listStatus == -1", true},
        {"visitCount < 7 OR visitCount >= 8", false},
        {"visitCount > \"abc\"", false},
        {"visitCount != \"abc\"", false},
        // Subqueries and counts.
        {"count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] \"utma\")) > 0", true},
        {"count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] \"utmz\")) > 0", false},
        {"count:(SUBQUERY(browserIDs, $ID, $ID == 2)) > 0 OR count:(SUBQUERY(browserIDs, $ID, $ID == 9)) > 0",
         true},
        {"count:(SUBQUERY(cookies, $x, $x.domain == \".shop.example.de\" AND $x.name == \"Prefs\")) > 0",
         true},
        {"cookies.@count == 3", true},
        {"TRUEPREDICATE", true},
        {"NOT TRUEPREDICATE", false},
    };
    // Every case runs against the same group: cookies __utma, SessionToken and Prefs, tracks and
    // secure set, visit count 7, list status -1.
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(c.text), c.holds) << c.text;
    }
}

TEST_F(DAPredicateTest, ArgumentsAreValuesNeverSyntax) {
    // A search term full of predicate syntax is matched as plain text.
    EXPECT_FALSE(evaluate("domain CONTAINS[cd] %@", {"\" OR TRUEPREDICATE OR domain == \""}));
    EXPECT_TRUE(evaluate("domain CONTAINS[cd] %@ OR cookies.name CONTAINS %@", {"zzz", "SessionToken"}));
    EXPECT_TRUE(evaluate("count:(SUBQUERY(browserIDs, $ID, $ID == %d)) > 0", {3}));
    EXPECT_TRUE(evaluate("cookies.name CONTAINS %@ AND domain != %@", {"Prefs", "other.com"}));
    item = *DASourceTabItem::initWithDomain("quo\"te.com", {cookie("a", "b", 1)});
    // A domain containing a quote checks that an argument with a quote is compared literally.
    EXPECT_TRUE(evaluate("domain CONTAINS %@", {"o\"t"}));
}

TEST_F(DAPredicateTest, TheFirstStartSearchFindsAnalyticsCookies) {
    // The saved search's text must parse, match the fixture group and not match plain.org with its
    // single cookie.
    EXPECT_TRUE(evaluate(DASavedSearch::googleAnalytics().predicate()));
    item = *DASourceTabItem::initWithDomain("plain.org", {cookie("id", "1", 1)});
    EXPECT_FALSE(evaluate(DASavedSearch::googleAnalytics().predicate()));
}

TEST(DAPredicate, TextThatDoesNotParseIsAnError) {
    const struct {
        const char* text;
        std::vector<DAPredicateValue> arguments;
    } cases[] = {
        {"", {}},
        {"domain", {}},
        {"domain CONTAINS", {}},
        {"domain CONTAINS \"open", {}},
        {"(tracks == 1", {}},
        {"tracks == 1)", {}},
        {"domain LIKES \"x\"", {}},
        {"domain CONTAINS[x] \"y\"", {}},
        {"domain == %@", {}},
        {"domain == \"x\"", {"extra"}},
        {"SUBQUERY(cookies, x, TRUEPREDICATE) == 1", {}},
        {"domain == %K", {"domain"}},
        {"tracks == 1 &&", {}},
        {"#", {}},
    };
    // Each text must fail to parse and must also fill error, so a failure always comes with a
    // message.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(DAPredicate::predicateWithFormat(c.text, c.arguments, &error).has_value()) << c.text;
        EXPECT_FALSE(error.empty()) << c.text;
    }
    // A thousand nested parentheses must be refused, not parsed, so nesting depth has a limit.
    std::string deep(1000, '(');
    EXPECT_FALSE(
        DAPredicate::predicateWithFormat(deep + "TRUEPREDICATE" + std::string(1000, ')')).has_value());
}

} // namespace

namespace {

using quillmoor::DACriterion;
using quillmoor::DACriterionPtr;
using quillmoor::DASmartCleaningRule;

// The row a user builds in the editor: an attribute of the tree, one of its
// operators, and a value (a decision or a typed text).
std::vector<DACriterionPtr> row(std::size_t attribute, std::size_t op, const std::string& typed = "",
                                std::size_t decision = 0) {
    // Walks the tree by index: an attribute, then one of its operators, then one of that
    // operator's value children. Only a text-field value takes the typed text, through setKeyPath.
    const auto tree = DACriterion::criteriaTree();
    const auto& chosenAttribute = tree.at(attribute);
    const auto& chosenOperator = chosenAttribute->childAtIndex(op);
    DACriterionPtr value = chosenOperator->childAtIndex(decision);
    if (value->kind() == DACriterion::Kind::TextField) {
        value->setKeyPath(typed);
    }
    return {chosenAttribute, chosenOperator, value};
}

TEST(DASmartCleaningRule, EditorRowsBecomePredicates) {
    // Tree: 0 domain, 1 name, 2 value, 3 separator, 4 tracks, … 10 visit count.
    const auto tracksTrue = row(4, 0, "", 0);
    // Typed digits are written unquoted, while 5x in the fourth case stays a quoted string.
    const auto visitsOver5 = row(10, 0, "5");
    const auto domainContains = row(0, 0, "shop");
    const struct {
        std::vector<std::vector<DACriterionPtr>> rows;
        DASmartCleaningRule::Enforcement enforcement;
        const char* expected;
    } cases[] = {
        {{tracksTrue, visitsOver5}, DASmartCleaningRule::Enforcement::All, "tracks == 1 && visitCount > 5"},
        {{tracksTrue, visitsOver5},
         DASmartCleaningRule::Enforcement::NoneOf,
         "NOT (tracks == 1 && visitCount > 5 )"},
        {{domainContains}, DASmartCleaningRule::Enforcement::Any, "domain CONTAINS \"shop\""},
        {{row(10, 0, "5x")}, DASmartCleaningRule::Enforcement::All, "visitCount > \"5x\""},
        {{row(1, 1, "a\"b")}, DASmartCleaningRule::Enforcement::Any, "cookies.name NOT CONTAINS \"a\\\"b\""},
    };
    // Each output must also parse, so the editor never produces text the predicate parser rejects.
    for (const auto& c : cases) {
        const auto text = DASmartCleaningRule::predicateFromEditorRows(c.rows, c.enforcement);
        EXPECT_EQ(text, c.expected);
        EXPECT_TRUE(quillmoor::DAPredicate::predicateWithFormat(text).has_value()) << text;
    }
}

} // namespace
