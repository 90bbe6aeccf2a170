/*
 * Drives DAStoreChangeRun over Chrome's cookies, read through the WorkflowTest fixture's filter
 * and its fake Chrome store. One run removes, withdraws or inserts a set of cookies. The fake
 * refuses every cookie named in `failing` with "database is locked". The outcome is checked for
 * what changed, what failed, which cookies are no longer in the store, and which statistics were
 * recorded. A removal records each changed cookie with its tracking flag, while a withdrawal and
 * an insertion record none.
 */
#include "DAStoreChangeRun.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace quillmoor;
using namespace wftest;

namespace {

class DAStoreChangeRunTest : public WorkflowTest {
  protected:
    // Chrome's cookies as the filter reads them (with their browser ID).
    std::vector<cookies::DAHTTPCookie> chromeCookies() {
        auto all = filter->allCookies();
        // Keeps only browser ID 3, the ID that `names` prints after "@" in expectations such as
        // "alpha.de/_a@3".
        std::erase_if(all, [](const auto& cookie) { return cookie.browserID() != 3; });
        return all;
    }
    // Renders each recorded cookie by name, with " tracks" appended when it was stored as a
    // tracking cookie.
    static std::vector<std::string> statisticsOf(const DAStoreChangeRun::Outcome& outcome) {
        std::vector<std::string> result;
        for (const auto& [cookie, tracking] : outcome.statistics) {
            result.push_back(cookie.name() + (tracking ? " tracks" : ""));
        }
        return result;
    }
};

// One removal of a cookie that leaves, one its store refuses and one the
// store no longer held: each kind of run says which is which.
TEST_F(DAStoreChangeRunTest, ARunTellsWhatLeftWhatWasGoneAndWhatFailed) {
    struct Case {
        DAStoreChangeRun::Kind kind;
        std::vector<std::string> statistics;
    };
    const std::vector<Case> cases = {
        {DAStoreChangeRun::Kind::Removal, {"_a tracks", "lang"}},
        // Taken back by the program: never counted as cleaned.
        {DAStoreChangeRun::Kind::Withdrawal, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind == DAStoreChangeRun::Kind::Removal ? "removal" : "withdrawal");
        chrome->cookies = {stored("alpha.de", "_a"), stored("alpha.de", "lang"), stored("alpha.de", "kept"),
                           stored("gone.de", "theme")};
        chrome->failing = {"kept"};
        // Read while all four cookies are stored, so the run is still asked to act on
        // gone.de/theme after it leaves the store. That cookie shows up in `departed` but not in
        // `changed`.
        auto cookies = chromeCookies();
        ASSERT_EQ(cookies.size(), 4u);
        // Gone from the store before the run.
        chrome->cookies.pop_back();

        DAStoreChangeRun runner(*filter, ui);
        const auto outcome = runner.run(c.kind, cookies, true);
        EXPECT_FALSE(runner.running());
        EXPECT_EQ(names(outcome.result.changed),
                  (std::vector<std::string>{"alpha.de/_a@3", "alpha.de/lang@3"}));
        ASSERT_EQ(outcome.result.failures.size(), 1u);
        EXPECT_EQ(outcome.result.failures.front().cookie.name(), "kept");
        EXPECT_EQ(outcome.result.failures.front().reason, "database is locked");
        // One refused cookie among three still does not make `refused()` true.
        EXPECT_FALSE(outcome.result.refused());
        // What is no longer in its store: removed, or gone already.
        auto departed = names(outcome.departed);
        std::sort(departed.begin(), departed.end());
        EXPECT_EQ(departed,
                  (std::vector<std::string>{"alpha.de/_a@3", "alpha.de/lang@3", "gone.de/theme@3"}));
        EXPECT_EQ(statisticsOf(outcome), c.statistics);
        EXPECT_EQ(chrome->contents(), std::vector<std::string>{"alpha.de/kept"});
    }
}

TEST_F(DAStoreChangeRunTest, AnInsertionSaysWhatEnteredAndWhatTheStoreRefused) {
    chrome->cookies = {stored("alpha.de", "lang"), stored("alpha.de", "kept")};
    const auto cookies = chromeCookies();
    // The cookies are read first and the store is then emptied, so the insertion starts from an
    // empty store. "kept" is refused, and only "lang" enters.
    chrome->cookies.clear();
    chrome->failing = {"kept"};

    DAStoreChangeRun runner(*filter, ui);
    const auto outcome = runner.run(DAStoreChangeRun::Kind::Insertion, cookies, true);
    EXPECT_EQ(names(outcome.result.changed), std::vector<std::string>{"alpha.de/lang@3"});
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures.front().cookie.name(), "kept");
    EXPECT_TRUE(outcome.departed.empty());
    EXPECT_TRUE(outcome.statistics.empty());
    EXPECT_EQ(chrome->contents(), std::vector<std::string>{"alpha.de/lang"});
}

} // namespace
