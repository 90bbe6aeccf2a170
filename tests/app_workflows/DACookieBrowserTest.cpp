#include "DACookieBrowser.h"

#include "DACleaningStatisticsManager.h"
#include "DACookieList.h"
#include "DASmartCleaningManager.h"
#include "HTTPClient.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace quillmoor;
using cookies::DAHTTPCookie;

namespace {

// An in-memory browser store.
struct FakeStore {
    std::mutex mutex;
    std::vector<DAHTTPCookie> cookies; // as a store holds them: no browser ID
    bool running = false;
};

class FakeModule : public cookies::DABrowserInstance {
  public:
    FakeModule(long id, std::string name, std::shared_ptr<FakeStore> store,
               const cookies::Environment& environment)
        : DABrowserInstance(environment), id_(id), name_(std::move(name)), store_(std::move(store)) {}

    std::vector<DAHTTPCookie> cookies() override {
        std::lock_guard lock(store_->mutex);
        std::vector<DAHTTPCookie> result;
        for (const auto& cookie : store_->cookies) {
            result.push_back(
                DAHTTPCookie::setPropertyForKey(std::to_string(id_), cookies::NSHTTPCookieComment, cookie));
        }
        return result;
    }
    void deleteCookie(const DAHTTPCookie& cookie) override {
        std::lock_guard lock(store_->mutex);
        std::erase(store_->cookies, cookie);
    }
    void setCookie(const DAHTTPCookie& cookie) override {
        std::lock_guard lock(store_->mutex);
        store_->cookies.push_back(DAHTTPCookie::stripPropertiesUsingSource(cookie));
    }
    bool isBrowserRunning() override { return store_->running; }
    long browserID() const override { return id_; }
    std::optional<std::string> name() const override { return name_; }

  private:
    long id_;
    std::string name_;
    std::shared_ptr<FakeStore> store_;
};

// Records what the workflow shows and answers every question with its first button.
class ScriptedInterface : public UserInterface {
  public:
    Answer ask(const Question& question) override {
        messages.push_back(question.message);
        return {answer, false};
    }
    void showMessage(const std::string& message, const std::string&, Style) override {
        messages.push_back(message);
    }
    void notify(const std::string& title, const std::string& message) override {
        notifications.push_back(title + " " + message);
    }
    void progressStart(const std::string& status, double) override { statuses.push_back(status); }
    void progressAdvance(double) override {}
    void progressSet(double) override {}
    void progressFinish() override {}
    void setStatus(const std::string& status) override { statuses.push_back(status); }

    std::size_t answer = 0;
    std::vector<std::string> messages;
    std::vector<std::string> notifications;
    std::vector<std::string> statuses;
};

// A cookie as a store holds it. Names starting with "_" track; "AUTH_token"
// with the secure flag is a login cookie; "lang" and "theme" are plain.
DAHTTPCookie stored(const std::string& domain, const std::string& name, bool secure = false) {
    return DAHTTPCookie::stripPropertiesUsingSource(
        *DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, "en", 1, secure));
}

std::vector<std::string> names(const std::vector<DAHTTPCookie>& list) {
    std::vector<std::string> result;
    for (const auto& cookie : list) {
        result.push_back(cookie.domain() + "/" + cookie.name() + "@" + std::to_string(cookie.browserID()));
    }
    return result;
}

class DACookieBrowserTest : public ::testing::Test {
  protected:
    DACookieBrowserTest() {
        cookies::DACookieFilter::Options options;
        options.environment = environment;
        options.defaults = &defaults;
        options.modules = [this] {
            return std::vector<cookies::DABrowserInstancePtr>{
                std::make_shared<FakeModule>(2, "Mozilla Firefox", firefox, environment),
                std::make_shared<FakeModule>(3, "Google Chrome", chrome, environment)};
        };
        options.isInstalled = [](cookies::DABrowserInstance&) { return true; };
        options.applicationSupportDirectory = home.path() / "support";
        // No definitions: only the fixed tracking rules apply.
        options.shippedDefinitions = home.path() / "none.dat";
        options.httpClient = std::make_shared<cookies::HTTPClient>(std::filesystem::path());
        options.serverSettings = cookies::DAGlobalDeletionCount::Settings{};
        options.serverSettings->enabled = false;
        options.monitorResumeDelay = std::chrono::milliseconds(1);
        filter = std::make_unique<cookies::DACookieFilter>(options);
    }

    // One group per way of being decided.
    void fillDecisionStores() {
        chrome->cookies = {stored("alpha.de", "_a"),   stored("alpha.de", "lang"),
                           stored("bravo.de", "lang"), stored("bravo.de", "theme"),
                           stored("charlie.de", "_c"), stored("delta.de", "lang"),
                           stored("echo.de", "lang")};
        firefox->cookies = {stored("www.alpha.de", "_f"), stored("echo.de", "theme")};
        DACookieList list(store);
        ASSERT_TRUE(list.insertURLIntoList("bravo.de", DACookieList::kBlacklist));
        ASSERT_TRUE(list.insertURLIntoList("charlie.de", DACookieList::kKeeplist));
        DASmartCleaningRule rule("Remove delta");
        rule.setPredicate("domain == \"delta.de\"");
        rule.setKeepStatus(false);
        ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    }

    qmtest::TempDir home;
    cookies::Environment environment{home.path(), cookies::Environment::Layout::Linux};
    cookies::UserDefaults defaults{home.path() / "prefs.plist"};
    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::open(home.path() / "data");
    std::shared_ptr<FakeStore> chrome = std::make_shared<FakeStore>();
    std::shared_ptr<FakeStore> firefox = std::make_shared<FakeStore>();
    std::unique_ptr<cookies::DACookieFilter> filter;
    ScriptedInterface ui;
};

TEST_F(DACookieBrowserTest, LoadGroupsCookiesByHostInDomainOrder) {
    chrome->cookies = {stored("www.shop.example.org", "lang"), stored("news.bbc.co.uk", "_t"),
                       stored(".example.org", "AUTH_token", true)};
    firefox->cookies = {stored("example.org", "theme")};
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();

    const auto groups = browser.listedGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->domain(), "bbc.co.uk");
    EXPECT_EQ(groups[0]->cookies().size(), 1u);
    EXPECT_TRUE(groups[0]->tracks);
    EXPECT_EQ(groups[0]->numberOfTrackingCookies, 1);
    EXPECT_FALSE(groups[0]->secure);

    EXPECT_EQ(groups[1]->domain(), "example.org");
    EXPECT_EQ(groups[1]->cookies().size(), 3u);
    EXPECT_FALSE(groups[1]->tracks);
    EXPECT_TRUE(groups[1]->hasLoginCookies);
    EXPECT_TRUE(groups[1]->secure);
    EXPECT_TRUE(groups[1]->isReady);
    // Modules are read in name order, so Chrome's cookies come first.
    EXPECT_EQ(groups[1]->browserIDs(), (std::vector<long>{3, 2}));
    EXPECT_EQ(browser.groupWithDomain("www.example.org"), groups[1]);
    EXPECT_EQ(browser.groupWithDomain("nowhere.example"), nullptr);
    EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), "Scanning \"example.org\" ..."),
              ui.statuses.end());

    // One browser's view lists the groups holding a cookie of that browser.
    browser.showBrowser(2);
    ASSERT_EQ(browser.listedGroups().size(), 1u);
    EXPECT_EQ(browser.listedGroups()[0]->domain(), "example.org");
    browser.showAllBrowsers();
    EXPECT_EQ(browser.listedGroups().size(), 2u);
}

TEST_F(DACookieBrowserTest, ScanGivesTheFirstMatchingRuleByName) {
    chrome->cookies = {stored("shop.de", "lang"), stored("kept.de", "lang")};
    DASmartCleaningManager rules(store);
    const struct {
        const char* name;
        const char* predicate;
        bool keep;
    } stock[] = {
        {"B keep shops", "domain CONTAINS \"shop\"", true},
        {"A remove shop.de", "domain == \"shop.de\"", false},
        {"C keeplisted", "listStatus == 1", true},
        {"D broken", "domain ==", false},
    };
    for (const auto& s : stock) {
        DASmartCleaningRule rule(s.name);
        rule.setPredicate(s.predicate);
        rule.setKeepStatus(s.keep);
        ASSERT_TRUE(rules.addRule(rule));
    }
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("kept.de", DACookieList::kKeeplist));

    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    ASSERT_NE(browser.groupWithDomain("shop.de"), nullptr);
    ASSERT_TRUE(browser.groupWithDomain("shop.de")->smartCleaningRule().has_value());
    EXPECT_EQ(browser.groupWithDomain("shop.de")->smartCleaningRule()->name(), "A remove shop.de");
    ASSERT_TRUE(browser.groupWithDomain("kept.de")->smartCleaningRule().has_value());
    EXPECT_EQ(browser.groupWithDomain("kept.de")->smartCleaningRule()->name(), "C keeplisted");
}

TEST(DACookieBrowserKeepTest, DecisionTable) {
    DASmartCleaningRule keepRule("keep");
    keepRule.setKeepStatus(true);
    DASmartCleaningRule removeRule("remove");
    removeRule.setKeepStatus(false);
    const struct {
        const char* what;
        std::optional<DASmartCleaningRule> rule;
        int listStatus;
        bool tracks;
        bool kept;
    } cases[] = {
        {"keeping rule beats blacklist and tracking", keepRule, DACookieList::kBlacklist, true, true},
        {"removing rule beats keeplist", removeRule, DACookieList::kKeeplist, false, false},
        {"keeplist keeps tracking", std::nullopt, DACookieList::kKeeplist, true, true},
        {"tracking goes", std::nullopt, DACookieList::kNotListed, true, false},
        {"tracking blacklisted goes", std::nullopt, DACookieList::kBlacklist, true, false},
        {"plain stays", std::nullopt, DACookieList::kNotListed, false, true},
        {"plain blacklisted goes", std::nullopt, DACookieList::kBlacklist, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto group = *DASourceTabItem::initWithDomain("example.org", {stored("example.org", "lang")});
        group.setSmartCleaningRule(c.rule);
        group.tracks = c.tracks;
        EXPECT_EQ(DACookieBrowser::shouldKeep(group, c.listStatus), c.kept);
    }
}

TEST_F(DACookieBrowserTest, DryRunTakesAllOfRuledAndBlacklistedGroupsAndOnlyTrackersOfOthers) {
    fillDecisionStores();
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    EXPECT_EQ(names(browser.cookiesToClean()),
              (std::vector<std::string>{"alpha.de/_a@3", "www.alpha.de/_f@2", "bravo.de/lang@3",
                                        "bravo.de/theme@3", "delta.de/lang@3"}));
    // The view limits the run to the groups it lists, whole.
    browser.showBrowser(2);
    EXPECT_EQ(names(browser.cookiesToClean()),
              (std::vector<std::string>{"alpha.de/_a@3", "www.alpha.de/_f@2"}));
    // Nothing changed in the stores.
    EXPECT_EQ(chrome->cookies.size(), 7u);
    EXPECT_EQ(firefox->cookies.size(), 2u);
}

TEST_F(DACookieBrowserTest, CleanRemovesExactlyTheCollectedCookiesAndRecordsThem) {
    fillDecisionStores();
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    EXPECT_EQ(browser.clean(), 5u);

    std::vector<std::string> left;
    for (const auto& cookie : chrome->cookies) {
        left.push_back(cookie.domain() + "/" + cookie.name());
    }
    for (const auto& cookie : firefox->cookies) {
        left.push_back(cookie.domain() + "/" + cookie.name());
    }
    EXPECT_EQ(left,
              (std::vector<std::string>{"alpha.de/lang", "charlie.de/_c", "echo.de/lang", "echo.de/theme"}));

    // Emptied groups are gone; the rest were scanned again.
    std::vector<std::string> domains;
    for (const auto& group : browser.groups()) {
        domains.push_back(group->domain());
    }
    EXPECT_EQ(domains, (std::vector<std::string>{"alpha.de", "charlie.de", "echo.de"}));
    EXPECT_FALSE(browser.groupWithDomain("alpha.de")->tracks);
    EXPECT_EQ(browser.listedGroups().size(), 3u);

    // Every removed cookie is in the statistics, with its tracking verdict.
    EXPECT_EQ(DACleaningStatisticsManager::objectsForCountry("de", store).size(), 5u);
    EXPECT_EQ(DACleaningStatisticsManager(store).trackingObjects().size(), 2u);
    EXPECT_EQ(ui.notifications,
              std::vector<std::string>{"Your Mac is clean! Quillmoor has removed 5 cookies from your Mac."});

    // A second run finds nothing and says so.
    EXPECT_EQ(browser.clean(), 0u);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Please choose at least one domain to clean."});
}

TEST_F(DACookieBrowserTest, RunningBrowsersAreAskedAbout) {
    const struct {
        const char* what;
        bool chromeRunning;
        std::size_t answer;
        bool goOn;
        std::vector<std::string> asked;
    } cases[] = {
        {"nothing running asks nothing", false, 1, true, {}},
        {"first button goes on", true, 0, true, {"Google Chrome is running."}},
        {"cancel stops", true, 1, false, {"Google Chrome is running."}},
    };
    chrome->cookies = {stored("alpha.de", "_a")};
    // Firefox runs but none of its cookies are to go, so it is not asked about.
    firefox->running = true;
    firefox->cookies = {stored("bravo.de", "lang")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chrome->running = c.chromeRunning;
        ScriptedInterface scripted;
        scripted.answer = c.answer;
        DACookieBrowser browser(*filter, scripted, defaults, store);
        browser.load();
        EXPECT_EQ(browser.confirmRunningBrowsers(browser.cookiesToClean()), c.goOn);
        EXPECT_EQ(scripted.messages, c.asked);
    }
}

} // namespace
