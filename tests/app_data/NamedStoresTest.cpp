/*
 * Tests three name-keyed managers over one application store, for smart cleaning rules, saved
 * searches and favicons, along with the built-in sample rule and the Google Analytics search. Each
 * test opens a fresh store in a temporary folder. One test writes a row with SQL directly to set a
 * read-only flag that no manager call in these tests sets.
 */
#include "DAFaviconManager.h"
#include "DASavedSearchesManager.h"
#include "DASmartCleaningManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;

namespace {

class NamedStoresTest : public ::testing::Test {
  protected:
    qmtest::TempDir dir;
    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::open(dir.path());
};

TEST_F(NamedStoresTest, RulesWithTheSameNameAndTheFirstRowRule) {
    DASmartCleaningManager manager(store);
    DASmartCleaningRule first("Shops");
    first.setPredicate("domain CONTAINS \"shop\"");
    DASmartCleaningRule second("Shops");
    second.setPredicate("tracks == 1");
    // Two rules may share a name: both adds succeed and both rows stay.
    ASSERT_TRUE(manager.addRule(first));
    ASSERT_TRUE(manager.addRule(second));
    ASSERT_TRUE(manager.addRule(DASmartCleaningRule("Alpha")));
    auto rules = manager.availableRules();
    ASSERT_EQ(rules.size(), 3u);
    // Alpha first here and Stores last after the rename: the indices assume the list comes back in
    // name order.
    EXPECT_EQ(rules[0].name(), "Alpha");

    // With two rows named Shops, the rename touches a single row, so one Shops is still there for
    // the removal below.
    ASSERT_TRUE(manager.renameRule("Shops", "Stores"));
    rules = manager.availableRules();
    EXPECT_EQ(rules[2].name(), "Stores");
    EXPECT_EQ(rules[2].predicate(), "domain CONTAINS \"shop\"")
        << "the first row was renamed, inside its archive too";
    // Removal goes by name, so a new rule object named Shops finds the stored row; a second try
    // finds none.
    ASSERT_TRUE(manager.removeRule(DASmartCleaningRule("Shops")));
    EXPECT_EQ(manager.availableRules().size(), 2u);
    EXPECT_FALSE(manager.removeRule(DASmartCleaningRule("Shops")));
    EXPECT_FALSE(manager.renameRule("Missing", "X"));
}

TEST_F(NamedStoresTest, ReadOnlyRowsSurviveEverything) {
    auto db = store->connect();
    // The row has kReadOnly set to 1, and the archived search is bound as parameter 1.
    ASSERT_TRUE(db->run(
        "INSERT INTO SavedSearches (kName, kReadOnly, kSavedSearch) VALUES ('Locked', 1, ?1)",
        {cookies::KeyedArchiver::archivedDataWithRootObject(DASavedSearch("Locked", "tracks == 1"))}));
    DASavedSearchesManager searches(store);
    ASSERT_TRUE(searches.addSearch(DASavedSearch::googleAnalytics()));
    EXPECT_FALSE(searches.removeSearchNamed("Locked"));
    EXPECT_FALSE(searches.renameSearch("Locked", "Open"));
    // reset drops the search added through the manager but keeps the read-only row, which leaves
    // exactly one.
    searches.reset();
    const auto left = searches.availableSearches();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().name(), "Locked");
}

TEST_F(NamedStoresTest, TheFirstStartSearchAndRenaming) {
    const auto search = DASavedSearch::googleAnalytics();
    // rfind from position 0 returns 0 only when the predicate starts with this text.
    EXPECT_EQ(
        search.predicate().rfind("count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] \"__utmz\")) > 0 OR ", 0),
        0u);
    EXPECT_TRUE(search.predicate().ends_with("CONTAINS[cd] \"__utmx\")) > 0"));
    DASavedSearchesManager searches(store);
    ASSERT_TRUE(searches.addSearch(search));
    ASSERT_TRUE(searches.renameSearch("Google Analytics", "GA"));
    const auto renamed = searches.searchWithName("GA");
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->predicate(), search.predicate());
    EXPECT_FALSE(searches.searchWithName("Google Analytics").has_value());
}

TEST_F(NamedStoresTest, StoringAnIconTwiceKeepsOneRow) {
    DAFaviconManager favicons(store);
    EXPECT_FALSE(favicons.faviconForURL("example.com").has_value());
    // The second store for the same URL replaces the first bytes, and an empty image is refused.
    ASSERT_TRUE(favicons.storeFavicon({1, 2, 3}, "example.com"));
    ASSERT_TRUE(favicons.storeFavicon({4, 5}, "example.com"));
    EXPECT_FALSE(favicons.storeFavicon({}, "other.com"));
    EXPECT_EQ(favicons.faviconForURL("example.com"), (DAFaviconManager::Image{4, 5}));
    // Counting rows directly shows that the icon was replaced rather than stored in a second row.
    const auto rows = store->connect()->query("SELECT count(*) FROM Favicons");
    EXPECT_EQ(std::get<std::int64_t>(rows->front()[0]), 1);
}

TEST_F(NamedStoresTest, TheSampleRuleKeepsSecureCookiesOfOneDomain) {
    const auto rules = DASmartCleaningManager::sampleRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].name(), "Retain iTunes Login Cookies");
    EXPECT_EQ(rules[0].predicate(), "secure == 1 && domain == \"apple.com\"");
    EXPECT_TRUE(rules[0].keepStatus());
    EXPECT_FALSE(rules[0].enabled());
    EXPECT_TRUE(rules[0].criterions().empty());
}

} // namespace
