/*
 * Tests DACookieBrowserSearch over a DACookieBrowser loaded from the fixture's Chrome and Firefox
 * test stores. A term, searched in the chosen fields (domain, name, value), narrows the listed
 * groups, and ending a search saves it under its term. Saved searches can be shown again, and
 * sortBy reorders the list by a column. Every result is read through listed(), the domains of the
 * groups currently listed, in list order.
 */
#include "DACookieBrowserSearch.h"

#include "DACookieList.h"
#include "DASavedSearchesManager.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;
using Search = DACookieBrowserSearch;

namespace {

class DACookieBrowserSearchTest : public WorkflowTest {
  protected:
    DACookieBrowserSearchTest() {
        // Values hold quotes, backslashes and accented letters so that escaping and diacritic
        // folding are exercised. Loading here means each test starts with all six groups listed.
        chrome->cookies = {
            stored("alpha.de", "_a"),      stored("alpha.de", "dessert", false, "Crème Brûlée"),
            stored("bravo.de", "Flavour"), stored("quote.example", "greeting", false, "say \"hi\" \\o/"),
            stored("delta.org", "__utma"), stored("echo.org", "_e")};
        firefox->cookies = {stored("charlie.org", "lang", false, "x\"y")};
        browser.load();
    }

    std::vector<std::string> listed() const { return domains(browser.listedGroups()); }

    // The search is built from the browser, and members initialize in declaration order, so the
    // browser must be declared first.
    DACookieBrowser browser{*filter, ui, defaults, store};
    Search search{browser};
    const std::vector<std::string> all = {"alpha.de",  "bravo.de", "charlie.org",
                                          "delta.org", "echo.org", "quote.example"};
};

// Each case first narrows the view to browser 2, which holds only charlie.org. The expected
// results still include Chrome's groups, so a search runs over every group, not the current view.
TEST_F(DACookieBrowserSearchTest, TermsMatchLiterallyIgnoringCaseAndDiacritics) {
    ASSERT_EQ(listed(), all);
    const struct {
        std::string term;
        std::vector<int> options;
        std::vector<std::string> found;
    } cases[] = {
        {"\"HI\" \\", {Search::kValue}, {"quote.example"}},
        {"ALPHA", {Search::kDomain}, {"alpha.de"}},
        {"creme BRULEE", {Search::kValue}, {"alpha.de"}},
        {"fLAVOUR", {Search::kName}, {"bravo.de"}},
        {"flavour", {Search::kDomain, Search::kValue}, {}},
        {".de", {Search::kDomain, Search::kName}, {"alpha.de", "bravo.de"}},
        {"x\"y", {Search::kValue}, {"charlie.org"}},
        // Condition text in a term is matched as text, never run.
        {"x\" OR domain CONTAINS \"", {Search::kDomain}, {}},
        {"\") OR TRUEPREDICATE OR (\"", {Search::kDomain, Search::kName, Search::kValue}, {}},
        // An empty term lists every group again.
        {"", {Search::kDomain}, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        browser.showBrowser(2);
        EXPECT_TRUE(search.searchFieldDidUpdateWithTerm(c.term, c.options));
        EXPECT_EQ(listed(), c.found);
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DACookieBrowserSearchTest, NoOptionIsToldAndChangesNothing) {
    // The "org" result stays listed after the rejected call below: a search without options
    // returns false, shows one message and leaves the list as it was.
    ASSERT_TRUE(search.searchFieldDidUpdateWithTerm("org", {Search::kDomain}));
    EXPECT_FALSE(search.searchFieldDidUpdateWithTerm("de", {}));
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Please choose at least one criterion to use for your search."});
    EXPECT_EQ(listed(), (std::vector<std::string>{"charlie.org", "delta.org", "echo.org"}));
}

TEST_F(DACookieBrowserSearchTest, EndedSearchIsSavedUnderItsTermAndListsTheSameGroups) {
    // Before any search there is nothing to save, so ending returns false.
    EXPECT_FALSE(search.endSearchOperation());
    ASSERT_TRUE(search.searchFieldDidUpdateWithTerm("ALPHA", {Search::kDomain, Search::kName}));
    ASSERT_TRUE(search.endSearchOperation());
    const auto saved = DASavedSearchesManager(store).searchWithName("ALPHA");
    ASSERT_TRUE(saved.has_value());
    // The saved search stores the same predicate that predicateForSearchTerm builds for that term
    // and those options.
    EXPECT_EQ(saved->predicate(), *Search::predicateForSearchTerm("ALPHA", {Search::kDomain, Search::kName}));

    // Resets the listing first, so the single group shown next comes from the saved predicate
    // alone.
    browser.showAllBrowsers();
    ASSERT_TRUE(search.showSavedSearch("ALPHA"));
    EXPECT_EQ(listed(), std::vector<std::string>{"alpha.de"});

    // An emptied field leaves nothing to save.
    ASSERT_TRUE(search.searchFieldDidUpdateWithTerm("", {Search::kDomain}));
    EXPECT_FALSE(search.endSearchOperation());
}

TEST_F(DACookieBrowserSearchTest, SavedSearchFiltersAllGroups) {
    ASSERT_TRUE(DASavedSearchesManager(store).addSearch(DASavedSearch::googleAnalytics()));
    // "domain ==" cannot be parsed; showing it returns false and keeps the Google Analytics result
    // listed, just as an unknown name does.
    ASSERT_TRUE(DASavedSearchesManager(store).addSearch(DASavedSearch("Broken", "domain ==")));
    browser.showBrowser(2);
    ASSERT_TRUE(search.showSavedSearch("Google Analytics"));
    EXPECT_EQ(listed(), std::vector<std::string>{"delta.org"});
    EXPECT_FALSE(search.showSavedSearch("Nothing of that name"));
    EXPECT_FALSE(search.showSavedSearch("Broken"));
    EXPECT_EQ(listed(), std::vector<std::string>{"delta.org"});
}

TEST_F(DACookieBrowserSearchTest, SortingByAColumn) {
    // Keeplisting echo.org and blacklisting bravo.de gives listStatus and shouldKeep distinct
    // values to sort on.
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("echo.org", DACookieList::kKeeplist));
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("bravo.de", DACookieList::kBlacklist));
    const struct {
        const char* column;
        bool ascending;
        std::vector<std::string> order;
    } cases[] = {
        {"tracks", false, {"alpha.de", "delta.org", "echo.org", "bravo.de", "charlie.org", "quote.example"}},
        {"tracks", true, {"bravo.de", "charlie.org", "quote.example", "alpha.de", "delta.org", "echo.org"}},
        {"domain", false, {"quote.example", "echo.org", "delta.org", "charlie.org", "bravo.de", "alpha.de"}},
        {"listStatus",
         false,
         {"echo.org", "alpha.de", "charlie.org", "delta.org", "quote.example", "bravo.de"}},
        {"shouldKeep",
         true,
         {"alpha.de", "bravo.de", "delta.org", "charlie.org", "echo.org", "quote.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + (c.ascending ? " ascending" : " descending"));
        browser.showAllBrowsers();
        ASSERT_TRUE(search.sortBy(c.column, c.ascending));
        EXPECT_EQ(listed(), c.order);
    }
    const auto before = listed();
    // "cookies" is not a sortable column: sortBy returns false and the order stays.
    EXPECT_FALSE(search.sortBy("cookies", true));
    EXPECT_EQ(listed(), before);
}

} // namespace
