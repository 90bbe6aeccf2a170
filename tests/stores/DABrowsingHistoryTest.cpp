#include "DABrowsingHistory.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>

using namespace cookies;

namespace {

using Visits = std::vector<std::pair<std::string, long>>;

// Visit counts are powers of two, so that a sum names the addresses it took.
const Visits kHistory = {
    {"https://www.example.com/welcome", 1},
    {"https://search.test/?q=tracker.net", 2},
    {"https://Mixed.Case.ORG/", 4},
    {"https://a.shop.example.com/cart", 8},
    {"https://www.example.com/welcome", 16}, // the first address again, from another browser
    {"https://cdn.test/lib.js?host=example.com", 32},
    {"https://example.com.evil.test/", 64},
};
const std::vector<std::string> kBookmarks = {"https://docs.bookmarked.org/guide",
                                             "https://Mixed.Case.ORG/home"};

TEST(DABrowsingHistoryTest, DomainsAreFoundAsExactSubstringsOfWholeAddresses) {
    const DABrowsingHistory history(kHistory, kBookmarks);
    EXPECT_EQ(history.numberOfAddresses(), 6u) << "an address listed twice is one address";
    EXPECT_EQ(history.numberOfBookmarks(), 2u);

    struct Case {
        const char* domain;
        long visitCount;
        bool bookmarked;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"example.com", 1 + 16 + 8 + 32 + 64, false, "in hosts, in a query, in a longer host"},
        {".example.com", 1 + 16 + 8, false, "the leading dot must match too"},
        {"www.example.com", 1 + 16, false, "a twice-listed address adds both counts"},
        {"shop.example.com", 8, false, "in a subdomain's host"},
        {"b.shop.example.com", 0, false, "a longer host is no match"},
        {"ample.com", 1 + 16 + 8 + 32 + 64, false, "any substring, even mid-label"},
        {"tracker.net", 2, false, "in the query only"},
        {"mixed.case.org", 0, false, "case differs"},
        {"Mixed.Case.ORG", 4, true, "case matches"},
        {"bookmarked.org", 0, true, "bookmarked, never visited"},
        {"ex", 1 + 16 + 8 + 32 + 64, false, "shorter than the index's pieces"},
        {"example.com/welcome", 1 + 16, false, "with a path"},
        {"?q=", 2, false, "no host-name characters at all"},
        {"nothere.test", 0, false, "nowhere"},
        {"", 0, false, "an empty domain is contained nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + ": " + c.why);
        EXPECT_EQ(history.visitCount(c.domain), c.visitCount);
        EXPECT_EQ(history.visited(c.domain), c.visitCount > 0);
        EXPECT_EQ(history.bookmarked(c.domain), c.bookmarked);
    }
}

// The index must answer exactly what testing every address answers: many
// random addresses and domains over a small alphabet (so that pieces recur
// and cases mix) against that plain test.
TEST(DABrowsingHistoryTest, AnswersEqualThoseOfTestingEveryAddress) {
    std::mt19937 random(20240607);
    const std::string alphabet = "abcAB.-/e9";
    const auto text = [&](std::size_t maximum) {
        std::string result(std::uniform_int_distribution<std::size_t>(0, maximum)(random), ' ');
        for (auto& c : result) {
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        }
        return result;
    };
    Visits visits;
    std::vector<std::string> bookmarks;
    for (int i = 0; i < 600; ++i) {
        visits.emplace_back(text(24), std::uniform_int_distribution<long>(1, 9)(random));
    }
    for (int i = 0; i < 100; ++i) {
        bookmarks.push_back(text(24));
    }
    const DABrowsingHistory history(visits, bookmarks);
    for (int i = 0; i < 400; ++i) {
        const std::string domain = text(7);
        long expectedCount = 0;
        bool expectedVisited = false;
        bool expectedBookmarked = false;
        for (const auto& [address, count] : visits) {
            if (!domain.empty() && address.find(domain) != std::string::npos) {
                expectedCount += count;
                expectedVisited = true;
            }
        }
        for (const auto& address : bookmarks) {
            expectedBookmarked |= !domain.empty() && address.find(domain) != std::string::npos;
        }
        SCOPED_TRACE("domain \"" + domain + "\"");
        ASSERT_EQ(history.visitCount(domain), expectedCount);
        ASSERT_EQ(history.visited(domain), expectedVisited);
        ASSERT_EQ(history.bookmarked(domain), expectedBookmarked);
    }
}

// ---- built from browser modules

class ListedModule : public DABrowserInstance {
  public:
    ListedModule(std::string name, Visits visits, std::vector<std::string> bookmarks)
        : name_(std::move(name)), visits_(std::move(visits)), bookmarks_(std::move(bookmarks)) {}
    std::optional<std::string> name() const override { return name_; }
    std::vector<std::pair<std::string, long>> browsingHistoryVisits() override { return visits_; }
    std::vector<std::string> bookmarks() override { return bookmarks_; }

  private:
    std::string name_;
    Visits visits_;
    std::vector<std::string> bookmarks_;
};

// A plug-in answers only the addresses of its history.
class PlugInModule : public DABrowserInstance {
  public:
    std::optional<std::string> name() const override { return "Plug-in"; }
    std::vector<std::string> browsingHistory() override {
        return {"https://plug.test/a", "https://plug.test/b"};
    }
    std::vector<std::string> bookmarks() override { return {"https://plug.test/mark"}; }
};

class FailingModule : public DABrowserInstance {
  public:
    std::optional<std::string> name() const override { return "Failing"; }
    std::vector<std::pair<std::string, long>> browsingHistoryVisits() override {
        throw std::runtime_error("history gone");
    }
    std::vector<std::string> bookmarks() override { throw std::runtime_error("bookmarks gone"); }
};

TEST(DABrowsingHistoryTest, ModulesHistoriesAddUpAndAFailingModuleIsLeftOut) {
    PlugInModule plugIn;
    EXPECT_EQ(plugIn.browsingHistoryVisits(),
              (Visits{{"https://plug.test/a", 1}, {"https://plug.test/b", 1}}))
        << "a plug-in's addresses count one visit each";

    const std::vector<DABrowserInstancePtr> modules = {
        std::make_shared<ListedModule>("One", Visits{{"https://www.example.com/", 3}},
                                       std::vector<std::string>{"https://kept.example.org/"}),
        std::make_shared<FailingModule>(),
        nullptr,
        std::make_shared<PlugInModule>(),
        std::make_shared<ListedModule>("Two",
                                       Visits{{"https://www.example.com/", 4}, {"https://other.test/", 1}},
                                       std::vector<std::string>{}),
    };
    qmtest::LogCapture log;
    const DABrowsingHistory history(modules);
    EXPECT_EQ(history.visitCount("www.example.com"), 7);
    EXPECT_EQ(history.visitCount("plug.test"), 2);
    EXPECT_EQ(history.visitCount("other.test"), 1);
    EXPECT_TRUE(history.bookmarked("kept.example.org"));
    EXPECT_TRUE(history.bookmarked("plug.test"));
    EXPECT_FALSE(history.bookmarked("other.test"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[DABrowsingHistory] Could not read the browsing history of Failing: "
                                        "history gone",
                                        "[DABrowsingHistory] Could not read the bookmarks of Failing: "
                                        "bookmarks gone"}));
}

} // namespace
