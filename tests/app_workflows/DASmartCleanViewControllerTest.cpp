/*
 * Tests the editor that builds a smart cleaning rule from rows. Each row is filled by choosing an
 * attribute, then an operator, then a picked or typed value. That order matters because each
 * choice decides the lists offered next. rule() joins the rows by the enforcement type and gives
 * nothing while the name or a value cannot be used. The two helpers find choice indexes by title,
 * so the tests pick from the menus as a user would. The last test stores a rule through
 * DASmartCleaningManager and reopens it with initWithRule.
 */
#include "DASmartCleanViewController.h"

#include "DAPredicate.h"
#include "DASmartCleaningManager.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;

namespace {

// The index of a choice by its title.
std::size_t choice(const std::vector<DASmartCleanViewController::Choice>& choices, const std::string& title) {
    // Separators are skipped even when their title matches, so a found index never points at one.
    for (std::size_t index = 0; index < choices.size(); ++index) {
        if (!choices[index].separator && choices[index].title == title) {
            return index;
        }
    }
    // An unknown title records a failure without stopping the test and falls back to index 0.
    ADD_FAILURE() << "no choice " << title;
    return 0;
}

// Fills row `row` with attribute, operator and a chosen or typed value.
void fillRow(DASmartCleanViewController& editor, std::size_t row, const std::string& attribute,
             const std::string& op, const std::string& value) {
    // The attribute goes first because it decides the row's operator and value lists. A failed
    // ASSERT here returns only from fillRow, not from the calling test.
    ASSERT_TRUE(editor.setAttribute(row, choice(editor.attributeChoices(), attribute)));
    ASSERT_TRUE(editor.setOperator(row, choice(editor.operatorChoices(row), op)));
    // Whether the value is typed or picked follows from the attribute just set. The third test
    // shows a decision attribute such as "secure" offering "True" and "False" instead of a text.
    if (editor.valueIsTyped(row)) {
        editor.setTypedValue(row, value);
    } else {
        ASSERT_TRUE(editor.setValue(row, choice(editor.valueChoices(row), value)));
    }
}

} // namespace

TEST(DASmartCleanViewControllerTest, ANewRuleStartsWithOneRowAndTheDefaultColour) {
    auto editor = DASmartCleanViewController::initWithRuleName("Untitled Smart Rule");
    ASSERT_EQ(editor.rows().size(), 1u);
    // The only remaining row cannot be removed.
    EXPECT_FALSE(editor.removeRow(0));
    // The colour is compared exactly, so the default must come from the same divisions by 255.
    EXPECT_EQ(editor.highlightColor.red, 80.0 / 255.0);
    EXPECT_EQ(editor.highlightColor.green, 0.0);
    EXPECT_EQ(editor.highlightColor.blue, 180.0 / 255.0);
    // The list opens with "cookie domain" and has a separator at index 3; the third test relies on
    // that index.
    EXPECT_EQ(editor.attributeChoices().front().title, "cookie domain");
    EXPECT_TRUE(editor.attributeChoices()[3].separator);
    // The untitled name cannot be kept, and a typed value is needed.
    EXPECT_FALSE(editor.rule());
    // A usable name is not enough while the typed value is empty. Once "shop" is typed, the
    // untouched row's defaults (the domain attribute and a contains operator) give a CONTAINS
    // predicate with the text quoted.
    editor.ruleName = "Shops";
    EXPECT_FALSE(editor.rule());
    editor.setTypedValue(0, "shop");
    ASSERT_TRUE(editor.rule());
    EXPECT_EQ(editor.rule()->predicate(), "domain CONTAINS \"shop\"");
}

TEST(DASmartCleanViewControllerTest, RowsBecomeThePredicateOfEachEnforcement) {
    const struct {
        DASmartCleaningRule::Enforcement enforcement;
        const char* predicate;
    } cases[] = {
        {DASmartCleaningRule::Enforcement::All, "tracks == 1 && visitCount > 5"},
        {DASmartCleaningRule::Enforcement::Any, "tracks == 1 OR visitCount > 5"},
        {DASmartCleaningRule::Enforcement::NoneOf, "NOT (tracks == 1 && visitCount > 5 )"},
    };
    // Each case builds the same two rows in a fresh editor, so only the join differs. All gives
    // "&&", Any gives "OR", and NoneOf wraps the All form in NOT. The spacing, including the space
    // before the closing parenthesis, is part of the expected text.
    for (const auto& c : cases) {
        auto editor = DASmartCleanViewController::initWithRuleName("Busy trackers");
        fillRow(editor, 0, "tracks", "is equal", "True");
        // addRow(0) inserts the new row right after row 0, so it becomes row 1.
        editor.addRow(0);
        fillRow(editor, 1, "visit count", "greater than", "5");
        editor.enforcementType = c.enforcement;
        editor.shouldKeep = false;
        const auto rule = editor.rule();
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->predicate(), c.predicate);
        EXPECT_FALSE(rule->keepStatus());
        EXPECT_TRUE(rule->enabled());
        ASSERT_EQ(rule->criterions().size(), 2u);
        // Each criterion has parts indexed per row; part 2 of the second row keeps the typed "5"
        // as its key path.
        EXPECT_EQ(rule->criterions()[1][2]->keyPath(), "5");
        // The generated predicate must also parse back through DAPredicate.
        EXPECT_TRUE(DAPredicate::predicateWithFormat(rule->predicate()));
    }
}

TEST(DASmartCleanViewControllerTest, ChoosingResetsWhatFollowsAndRefusesSeparators) {
    auto editor = DASmartCleanViewController::initWithRuleName("Rule");
    fillRow(editor, 0, "cookie name", "does not contain", "_ga");
    // Another text operator keeps the typed value.
    ASSERT_TRUE(editor.setOperator(0, choice(editor.operatorChoices(0), "is equal")));
    EXPECT_EQ(editor.rows()[0].typed, "_ga");
    // The separator between the text operators and the attributes' separator.
    EXPECT_FALSE(editor.setOperator(0, 2));
    EXPECT_FALSE(editor.setAttribute(0, 3));
    // A decision attribute offers "True" and "False" instead of a text.
    ASSERT_TRUE(editor.setAttribute(0, choice(editor.attributeChoices(), "secure")));
    EXPECT_FALSE(editor.valueIsTyped(0));
    EXPECT_TRUE(editor.rows()[0].typed.empty());
    ASSERT_EQ(editor.valueChoices(0).size(), 2u);
    EXPECT_EQ(editor.valueChoices(0)[1].title, "False");
    EXPECT_FALSE(editor.setValue(0, 2));
}

TEST(DASmartCleanViewControllerTest, AVisitCountMustBeAWholeNumber) {
    auto editor = DASmartCleanViewController::initWithRuleName("Frequent");
    // "3x" is accepted while typing. Only rule() checks it, refuses it and leaves the reason in
    // problem().
    fillRow(editor, 0, "visit count", "smaller than", "3x");
    EXPECT_FALSE(editor.rule());
    EXPECT_EQ(editor.problem(), "A visit count is a whole number.");
    editor.setTypedValue(0, "3");
    ASSERT_TRUE(editor.rule());
    // "smaller than" becomes "<", and the number stays unquoted.
    EXPECT_EQ(editor.rule()->predicate(), "visitCount < 3");
}

TEST(DASmartCleanViewControllerTest, RowsAreAddedAfterTheirRowAndTheLastStays) {
    auto editor = DASmartCleanViewController::initWithRuleName("Rule");
    fillRow(editor, 0, "cookie value", "contains", "a");
    // Both rows are added after row 0. The second insert pushes "c" down to row 2, so "b" ends up
    // between "a" and "c".
    editor.addRow(0);
    fillRow(editor, 1, "cookie value", "contains", "c");
    editor.addRow(0);
    fillRow(editor, 1, "cookie value", "contains", "b");
    std::vector<std::string> typed;
    for (const auto& row : editor.rows()) {
        typed.push_back(row.typed);
    }
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "b", "c"}));
    // Removing row 0 twice leaves "c" as the last row, which then cannot be removed.
    EXPECT_TRUE(editor.removeRow(0));
    EXPECT_TRUE(editor.removeRow(0));
    EXPECT_FALSE(editor.removeRow(0));
    EXPECT_EQ(editor.rows().front().typed, "c");
}

TEST(DASmartCleanViewControllerTest, AStoredRuleOpensWithItsRows) {
    // The store lives in a temporary folder. A second manager object reads the rule back from it.
    qmtest::TempDir folder;
    auto store = DAApplicationStore::open(folder.path() / "data");
    auto editor = DASmartCleanViewController::initWithRuleName("Keep logins");
    fillRow(editor, 0, "has login cookies", "is equal", "True");
    editor.addRow(0);
    fillRow(editor, 1, "cookie domain", "is not equal", "ads.example");
    editor.enforcementType = DASmartCleaningRule::Enforcement::Any;
    editor.highlightColor = {0.1, 0.2, 0.3, 1.0};
    ASSERT_TRUE(DASmartCleaningManager(store).addRule(*editor.rule()));

    const auto stored = DASmartCleaningManager(store).availableRules();
    ASSERT_EQ(stored.size(), 1u);
    // initWithRule rebuilds the rows from the stored rule, so the reopened editor produces the
    // same predicate with OR for Any.
    const auto reopened = DASmartCleanViewController::initWithRule(stored.front());
    EXPECT_EQ(reopened.ruleName, "Keep logins");
    EXPECT_EQ(reopened.enforcementType, DASmartCleaningRule::Enforcement::Any);
    // shouldKeep was never set, so its default true is what is stored and read back.
    EXPECT_TRUE(reopened.shouldKeep);
    EXPECT_EQ(reopened.highlightColor, editor.highlightColor);
    ASSERT_EQ(reopened.rows().size(), 2u);
    EXPECT_EQ(reopened.rows()[1].typed, "ads.example");
    ASSERT_TRUE(reopened.rule());
    EXPECT_EQ(reopened.rule()->predicate(), "hasLoginCookies == 1 OR domain != \"ads.example\"");
}
