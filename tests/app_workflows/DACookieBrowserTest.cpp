/*
 * Tests DACookieBrowser end to end against test browser stores, cookie lists, smart cleaning rules
 * and defaults. load groups cookies by site and gives each group its tracking, login, security and
 * rule verdicts. cookiesToClean picks cookies with shouldKeep and the current browser view, and
 * clean removes them, rescans, records statistics and may notify. Further tests cover the
 * running-browser prompt, similar names, login scanning, automatic keeplists and the profile
 * notice. Every test loads before reading groups.
 */
#include "DACookieBrowser.h"

#include "DACleaningStatisticsManager.h"
#include "DACookieList.h"
#include "DAMaintenanceController.h"
#include "DASmartCleaningManager.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace quillmoor;
using cookies::DAHTTPCookie;
using namespace wftest;

namespace {

class DACookieBrowserTest : public WorkflowTest {
  protected:
    // One group per way of being decided.
    void fillDecisionStores() {
        // Across both stores: alpha.de is a plain site with the trackers _a and _f, and bravo.de
        // is blacklisted. charlie.de keeps its tracker _c through the keeplist, delta.de is
        // removed by a rule, and echo.de holds only plain cookies.
        chrome->cookies = {stored("alpha.de", "_a"),   stored("alpha.de", "lang"),
                           stored("bravo.de", "lang"), stored("bravo.de", "theme"),
                           stored("charlie.de", "_c"), stored("delta.de", "lang"),
                           stored("echo.de", "lang")};
        firefox->cookies = {stored("www.alpha.de", "_f"), stored("echo.de", "theme")};
        DACookieList list(store);
        ASSERT_TRUE(list.insertURLIntoList("bravo.de", DACookieList::kBlacklist));
        ASSERT_TRUE(list.insertURLIntoList("charlie.de", DACookieList::kKeeplist));
        DASmartCleaningRule rule("Remove delta");
        // The rule's verdict is remove (keep status false), applied to delta.de alone.
        rule.setPredicate("domain == \"delta.de\"");
        rule.setKeepStatus(false);
        ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    }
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
    // bbc.co.uk's _t counts as one tracking cookie. example.org has none, but the AUTH_token
    // cookie, the only one stored with true as its third argument, makes it a secure group with
    // login cookies.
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
    // A subdomain finds its group; a domain with no cookies gives nullptr rather than a new group.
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
    // kept.de matches only "C keeplisted", so a keeplisted domain reads listStatus 1. The broken
    // rule D does not stop the scan for other groups.
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("kept.de", DACookieList::kKeeplist));

    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    ASSERT_NE(browser.groupWithDomain("shop.de"), nullptr);
    ASSERT_TRUE(browser.groupWithDomain("shop.de")->smartCleaningRule().has_value());
    EXPECT_EQ(browser.groupWithDomain("shop.de")->smartCleaningRule()->name(), "A remove shop.de");
    ASSERT_TRUE(browser.groupWithDomain("kept.de")->smartCleaningRule().has_value());
    EXPECT_EQ(browser.groupWithDomain("kept.de")->smartCleaningRule()->name(), "C keeplisted");
}

// The order of verdicts in the cases: a rule decides first, then the keeplist keeps. Then a
// blacklist or tracking removes, and anything else stays.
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
        // A single-cookie group built directly; its rule and tracking flag are overwritten per
        // case, so only shouldKeep's inputs vary.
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
    // Names read domain/name@browserID. alpha.de gives only its trackers (_a from Chrome, _f from
    // Firefox), while its plain lang stays. bravo.de and delta.de give every cookie. charlie.de
    // (keeplisted) and echo.de (plain) give none.
    EXPECT_EQ(names(browser.cookiesToClean()),
              (std::vector<std::string>{"alpha.de/_a@3", "www.alpha.de/_f@2", "bravo.de/lang@3",
                                        "bravo.de/theme@3", "delta.de/lang@3"}));
    // One browser's view cleans that browser's cookies only, though its
    // groups hold other browsers' cookies too.
    browser.showBrowser(2);
    // Shown alone, Firefox's view keeps only its own _f, although the alpha.de group also holds
    // Chrome's _a.
    EXPECT_EQ(names(browser.cookiesToClean()), std::vector<std::string>{"www.alpha.de/_f@2"});
    browser.showAllBrowsers();
    EXPECT_EQ(names(browser.cookiesToClean()).size(), 5u);
    // Nothing changed in the stores.
    EXPECT_EQ(chrome->cookies.size(), 7u);
    EXPECT_EQ(firefox->cookies.size(), 2u);
}

// A cookie partitioned under a keeplisted site is that site's data, whatever
// its own domain; under another site a tracker's cookie is still a tracker's.
TEST_F(DACookieBrowserTest, ACookiePartitionedUnderAKeeplistedSiteIsKept) {
    fillDecisionStores();
    const auto partitioned = [](const std::string& site) {
        cookies::DACookieStoreColumns columns;
        columns.partition = site;
        return stored("alpha.de", "_a").withStoreColumns(columns);
    };
    // Both copies are the tracker _a of alpha.de; only their partition site differs.
    chrome->cookies.push_back(partitioned("https://charlie.de"));
    chrome->cookies.push_back(partitioned("https://echo.de"));
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    const auto collected = browser.cookiesToClean();
    const auto partitions = [&] {
        std::vector<std::string> sites;
        for (const auto& cookie : collected) {
            if (cookie.name() == "_a") {
                sites.push_back(cookie.storeColumns().partition);
            }
        }
        return sites;
    }();
    // The unpartitioned _a and the one under echo.de are collected; the copy under keeplisted
    // charlie.de is not.
    EXPECT_EQ(partitions, (std::vector<std::string>{"", "https://echo.de"}));
}

TEST_F(DACookieBrowserTest, CleanRemovesExactlyTheCollectedCookiesAndRecordsThem) {
    // The notification below is the macOS layout's.
    const qmtest::ScopedEnvironment current(
        cookies::Environment(home.path(), cookies::Environment::Layout::MacOS));
    fillDecisionStores();
    (void)defaults.setObject("kShowNotificationCenterNotifications", true);
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    // The same five cookies the dry run collects are removed.
    EXPECT_EQ(browser.clean().count(), 5u);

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
    // bravo.de and delta.de are emptied and vanish. alpha.de, rescanned with only lang left, no
    // longer tracks.
    EXPECT_EQ(domains, (std::vector<std::string>{"alpha.de", "charlie.de", "echo.de"}));
    EXPECT_FALSE(browser.groupWithDomain("alpha.de")->tracks);
    EXPECT_EQ(browser.listedGroups().size(), 3u);

    // Every removed cookie is in the statistics, with its tracking verdict.
    EXPECT_EQ(DACleaningStatisticsManager::objectsForCountry("de", store).size(), 5u);
    // Each of the five removed cookies is recorded under country "de". Two were trackers: _a and
    // _f.
    EXPECT_EQ(DACleaningStatisticsManager(store).trackingObjects().size(), 2u);
    EXPECT_EQ(ui.notifications,
              std::vector<std::string>{"Your Mac is clean! Quillmoor has removed 5 cookies from your Mac."});

    // A second run finds nothing and says so.
    EXPECT_EQ(browser.clean().count(), 0u);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Please choose at least one domain to clean."});
}

TEST_F(DACookieBrowserTest, CleaningNotifiesOnlyWhileNotificationsAreOn) {
    fillDecisionStores();
    (void)defaults.setObject("kShowNotificationCenterNotifications", false);
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    EXPECT_EQ(browser.clean().count(), 5u);
    // The same five cookies go, but with the setting off no notification is sent.
    EXPECT_TRUE(ui.notifications.empty());
}

TEST_F(DACookieBrowserTest, MaintenanceAfterCleaningEmptiesTheBrowserCachesInTheBackground) {
    fillDecisionStores();
    home.write("Cache/page", "cached");
    home.write("Cache/images/logo", "png");
    (void)defaults.setObject("kMaintainBrowsersAfterClean", true);
    auto manifest = cookies::PropertyList::dictionary();
    auto cache = cookies::PropertyList::array();
    // The cache location is home-relative; it resolves under the fixture's home, where the two
    // files were written.
    cache.append("~/Cache/");
    manifest.set(cookies::DAMaintenanceController::kCacheLocations, cache);
    {
        DACookieBrowser browser(*filter, ui, defaults, store);
        browser.setMaintenanceManifest(manifest);
        browser.load();
        EXPECT_EQ(browser.clean().count(), 5u);
        // The cleaning does not wait for the task; the browser, which lent
        // it the defaults and the filter, does before it goes.
    }
    // Checked only after the browser's scope ends, when it has waited for the maintenance task.
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Cache"));
    // What the task found is counted in the defaults.
    EXPECT_EQ(defaults.integerForKey(cookies::DAMaintenanceController::kMaintenanceBytesCount),
              static_cast<std::int64_t>(std::string("cached").size() + std::string("png").size()));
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
    // Chrome's _a is a tracker and will be cleaned, so only Chrome can trigger the prompt.
    chrome->cookies = {stored("alpha.de", "_a")};
    // Firefox runs but none of its cookies are to go, so it is not asked about.
    firefox->running = true;
    firefox->cookies = {stored("bravo.de", "lang")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chrome->running = c.chromeRunning;
        // A fresh scripted interface per case keeps earlier messages out of the comparison.
        ScriptedInterface scripted;
        scripted.answer = c.answer;
        DACookieBrowser browser(*filter, scripted, defaults, store);
        browser.load();
        // Answer 0, the first button, goes on; answer 1 cancels. With Chrome not running nothing
        // is asked and the result is true.
        EXPECT_EQ(browser.confirmRunningBrowsers(browser.cookiesToClean()), c.goOn);
        EXPECT_EQ(scripted.messages, c.asked);
    }
}

} // namespace

namespace {

TEST_F(DACookieBrowserTest, FindSimilarMatchesContainedNamesOfOtherListedGroups) {
    chrome->cookies = {stored("mine.de", "pref"), stored("mine.de", "my_pref"),
                       stored("bravo.de", "my_pref_x"), stored("charlie.de", "PREF"),
                       stored("delta.de", "other")};
    firefox->cookies = {stored("echo.de", "prefs")};
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    // mine.de's names are pref and my_pref. bravo.de's my_pref_x contains my_pref and echo.de's
    // prefs contains pref, so both match. charlie.de's PREF does not, so case matters; delta.de's
    // other does not either, and mine.de itself is not listed.
    EXPECT_EQ(domains(browser.findSimilar(*browser.groupWithDomain("mine.de"))),
              (std::vector<std::string>{"bravo.de", "echo.de"}));
    EXPECT_TRUE(browser.findSimilar(*browser.groupWithDomain("delta.de")).empty());
    // Only the listed groups count.
    browser.showBrowser(3);
    // Browser 3 is Chrome, so Firefox's echo.de is no longer listed and drops out.
    EXPECT_EQ(domains(browser.findSimilar(*browser.groupWithDomain("mine.de"))),
              std::vector<std::string>{"bravo.de"});
}

TEST_F(DACookieBrowserTest, ScanLoginCookiesOffersTheNewLoginDomains) {
    // The Linux layout's texts name the computer.
    const qmtest::ScopedEnvironment current(environment);
    chrome->cookies = {stored("plain.de", "lang")};
    {
        DACookieBrowser browser(*filter, ui, defaults, store);
        browser.load();
        // No login cookies: zero domains are added, nothing is asked, and a message says so.
        EXPECT_EQ(browser.scanLoginCookies(), 0u);
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_EQ(ui.messages, std::vector<std::string>{"There are no new domains to add to your keeplist."});
    }

    chrome->cookies = {stored("plain.de", "lang"), stored("one.de", "AUTH_token", true),
                       stored("two.de", "AUTH_token", true), stored("kept.de", "AUTH_token", true)};
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("kept.de", DACookieList::kKeeplist));
    ScriptedInterface scripted;
    // The first scripted answer is 1, Cancel, and the second is 0, "Add to Keeplist"; neither
    // checks the suppression box.
    scripted.script = {{1, false}, {0, false}};
    DACookieBrowser browser(*filter, scripted, defaults, store);
    browser.load();
    // Cancelled: nothing is added and the keeplist stays as it was.
    EXPECT_EQ(browser.scanLoginCookies(), 0u);
    EXPECT_EQ(DACookieList(store).urlsForListStatus(DACookieList::kKeeplist),
              std::vector<std::string>{"kept.de"});
    // Only one.de and two.de are new; kept.de's login cookie is already keeplisted and is not
    // counted.
    EXPECT_EQ(browser.scanLoginCookies(), 2u);
    ASSERT_EQ(scripted.questions.size(), 2u);
    EXPECT_EQ(scripted.questions[1].message, "2 domains are storing login information on your computer.");
    EXPECT_EQ(scripted.questions[1].buttons, (std::vector<std::string>{"Add to Keeplist", "Cancel"}));
    auto keeplist = DACookieList(store).urlsForListStatus(DACookieList::kKeeplist);
    std::sort(keeplist.begin(), keeplist.end());
    EXPECT_EQ(keeplist, (std::vector<std::string>{"kept.de", "one.de", "two.de"}));
}

TEST_F(DACookieBrowserTest, AutomaticKeeplistFollowsBookmarksOrVisitFrequency) {
    chrome->cookies = {stored("book.de", "lang"), stored("often.de", "lang"), stored("rare.de", "lang"),
                       stored("blocked.de", "lang")};
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("blocked.de", DACookieList::kBlacklist));
    DASourceTabItemScanner::HistoryLookUps history;
    history.bookmarked = [](const std::string& domain) {
        return domain == "book.de" || domain == "blocked.de";
    };
    history.visitCount = [](const std::string& domain) -> long {
        return domain == "often.de" ? 25 : domain == "rare.de" ? 2 : 0;
    };
    defaults.setObject("kAutoKeeplistVisitsBookmarked", true);
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.setHistory(history);
    // Loading keeplists at once.
    browser.load();
    EXPECT_EQ(DACookieList(store).statusForURL("book.de"), DACookieList::kKeeplist);

    const struct {
        const char* what;
        bool bookmarked;
        bool visits;
        int frequency;
        std::vector<std::string> added;
    } cases[] = {
        {"neither", false, false, 1, {}},
        {"bookmarks win over visits", true, true, 1, {"book.de"}},
        {"visited often enough", false, true, 20, {"often.de"}},
        {"lower frequency", false, true, 2, {"often.de", "rare.de"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& domain : DACookieList(store).urlsForListStatus(DACookieList::kKeeplist)) {
            ASSERT_TRUE(DACookieList(store).removeURLFromList(domain));
        }
        defaults.setObject("kAutoKeeplistVisitsBookmarked", c.bookmarked);
        defaults.setObject("kAutoKeeplistVisits", c.visits);
        defaults.setObject("kAutoKeeplistVisitsFrequency", c.frequency);
        EXPECT_EQ(browser.createAutomaticCookieList(), c.added);
        auto keeplist = DACookieList(store).urlsForListStatus(DACookieList::kKeeplist);
        std::sort(keeplist.begin(), keeplist.end());
        EXPECT_EQ(keeplist, c.added);
        // The user's own blacklisting stays.
        EXPECT_EQ(DACookieList(store).statusForURL("blocked.de"), DACookieList::kBlacklist);
    }
}

} // namespace

TEST_F(DACookieBrowserTest, ABrowserWithSeveralProfilesSaysWhichOneIsShownUntilTheUserSuppressesIt) {
    chrome->cookies = {stored("example.org", "lang")};
    firefox->cookies = {stored("example.org", "theme")};
    firefox->profiles = {"Default", "Profile 1"};
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();

    // Chrome (3) has one profile, so showing it asks nothing.
    browser.showBrowser(3); // one profile: nothing to say
    EXPECT_TRUE(ui.questions.empty());

    // The scripted answer is button 0 with the suppression box checked.
    ui.script.push_back({0, true}); // "OK", do not show again
    browser.showBrowser(2);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].message, "Mozilla Firefox has 2 user profiles installed.");
    EXPECT_NE(ui.questions[0].informativeText.find("\"Default\" user profile"), std::string::npos);
    EXPECT_TRUE(ui.questions[0].showsSuppressionButton);
    // After the notice, Firefox's view still lists its one group.
    EXPECT_EQ(browser.listedGroups().size(), 1u);

    browser.showBrowser(2);
    // The checked suppression box remembers the answer, so showing Firefox again asks nothing new.
    EXPECT_EQ(ui.questions.size(), 1u);
}
