/*
 * Tests how DASourceTabItemScanner marks a domain item from browser history and then gives it the
 * matching smart cleaning rule. History arrives as three look-up functions set with setHistory. A
 * full scan (second argument true) reads the look-ups, then evaluates the rules on the result. A
 * plain scan keeps the marks the item already has. The second test runs the same path through
 * DACookieBrowser, whose setHistory feeds load() when it decides what to clean.
 */
#include "DASourceTabItemScanner.h"

#include "DACookieBrowser.h"
#include "DASmartCleaningManager.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;

namespace {

class DASourceTabItemScannerTest : public WorkflowTest {};

TEST_F(DASourceTabItemScannerTest, FullScanReadsHistoryBeforeTheRulesAndQuickScanKeepsIt) {
    DASmartCleaningRule bookmarkedRule("Keep bookmarked");
    bookmarkedRule.setPredicate("bookmarked == 1");
    bookmarkedRule.setKeepStatus(true);
    DASmartCleaningRule visitedRule("Remove visited");
    visitedRule.setPredicate("visited == 1 AND visitCount < 3");
    visitedRule.setKeepStatus(false);
    // Only the filter and the two rules are given; the third argument is null.
    DASourceTabItemScanner scanner(*filter, {bookmarkedRule, visitedRule}, nullptr);

    // The look-ups capture inHistory by reference, so the test can switch history off later
    // without setting new look-ups.
    bool inHistory = true;
    DASourceTabItemScanner::HistoryLookUps history;
    history.bookmarked = [&](const std::string& domain) { return inHistory && domain == "book.de"; };
    history.visited = [&](const std::string& domain) { return inHistory && domain == "seen.de"; };
    // seen.de has 2 visits, under 3, so "Remove visited" matches it. That only works if visited is
    // read before the rules run.
    history.visitCount = [&](const std::string& domain) -> long { return domain == "seen.de" ? 2 : 0; };
    scanner.setHistory(history);

    auto book = *DASourceTabItem::initWithDomain("book.de", {stored("book.de", "lang")});
    auto seen = *DASourceTabItem::initWithDomain("seen.de", {stored("seen.de", "lang")});
    scanner.scan(book, true);
    scanner.scan(seen, true);
    // book.de is bookmarked but not visited, so only the keep rule matches it.
    EXPECT_TRUE(book.bookmarked);
    EXPECT_FALSE(book.visited);
    ASSERT_TRUE(book.smartCleaningRule().has_value());
    EXPECT_EQ(book.smartCleaningRule()->name(), "Keep bookmarked");
    EXPECT_TRUE(seen.visited);
    ASSERT_TRUE(seen.smartCleaningRule().has_value());
    EXPECT_EQ(seen.smartCleaningRule()->name(), "Remove visited");

    // A quick scan after a cookie came keeps the marks and so the rule.
    inHistory = false;
    book.insertCookie(stored("book.de", "theme"));
    // With history switched off, this plain scan still leaves bookmarked true, keeps the rule and
    // leaves the item ready.
    scanner.scan(book);
    EXPECT_TRUE(book.bookmarked);
    EXPECT_TRUE(book.isReady);
    ASSERT_TRUE(book.smartCleaningRule().has_value());
    EXPECT_EQ(book.smartCleaningRule()->name(), "Keep bookmarked");

    // A full scan reads them again.
    scanner.scan(book, true);
    // The full scan sees no bookmark now, so the keep rule no longer applies.
    EXPECT_FALSE(book.bookmarked);
    EXPECT_FALSE(book.smartCleaningRule().has_value());
}

TEST_F(DASourceTabItemScannerTest, LoadingScansWithTheBrowsersHistory) {
    chrome->cookies = {stored("book.de", "lang"), stored("other.de", "lang")};
    DASmartCleaningRule rule("Remove bookmarked");
    rule.setPredicate("bookmarked == 1");
    rule.setKeepStatus(false);
    ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    DACookieBrowser browser(*filter, ui, defaults, store);
    DASourceTabItemScanner::HistoryLookUps history;
    history.bookmarked = [](const std::string& domain) { return domain == "book.de"; };
    browser.setHistory(history);
    browser.load();
    // Only book.de is bookmarked, so only its cookie is to be cleaned; other.de matches no rule.
    EXPECT_EQ(names(browser.cookiesToClean()), std::vector<std::string>{"book.de/lang@3"});
}

} // namespace
