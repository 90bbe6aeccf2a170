/*
 * Checks DAStatisticsTab, which groups recorded cookie removals into Monday-based local weeks,
 * counts a local calendar day and builds an outline of rows. It also covers the tab's load and
 * unload cycle. The fixture pins the time zone to Berlin, LANGUAGE and the ICU default locale to
 * en_US, and opens a fresh application store in a temporary folder. Tests fill that store through
 * `removed` and the cookie lists. They then call the static helpers or `buildOutline` with the
 * callbacks from `sources()`, or drive a live tab on the main queue.
 */
#include "DAStatisticsTab.h"

#include "DACleaningStatisticsManager.h"
#include "DACookieFilterConstants.h"
#include "DACookieList.h"
#include "MainQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <ctime>

using namespace quillmoor;
using cookies::Date;

namespace {

// Sets an environment variable while it lives (and the time zone with TZ).
class ScopedVariable {
  public:
    // Keeps any earlier value so the destructor can put it back, and unsets the variable if there
    // was none. `tzset` makes the C time functions reread TZ on both entry and exit.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        setenv(name, value, 1);
        tzset();
    }
    ~ScopedVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
        tzset();
    }
    // Copying is deleted because two copies would each restore the variable on destruction.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // literal or a string from a static case table.
    const char* name_;
    std::optional<std::string> previous_;
};

Date at(double seconds) {
    return Date::fromTimeIntervalSince1970(seconds);
}

// Members are built in declaration order. `previousLocale` is read before the constructor body
// switches ICU to en_US, and `store` is declared after `dir` so it is destroyed before its folder
// goes.
class DAStatisticsTabTest : public ::testing::Test {
  protected:
    DAStatisticsTabTest() {
        cookies::MainQueue::shared().adoptCurrentThread();
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~DAStatisticsTabTest() override { icu::Locale::setDefault(previousLocale, status); }

    // A removed cookie of the domain, recorded as removed at the given time.
    void removed(const std::string& domain, bool tracks, double when) {
        // ASSERT in a void helper returns only from the helper, and the calling test then carries
        // on.
        ASSERT_TRUE(DACleaningStatisticsManager::storeObjectInStatistics(wftest::stored(domain, "id"), tracks,
                                                                         store));
        DACleaningStatisticsManager manager(store);
        // Overwrites the deletion date of the newest statistics row, the one just stored, so each
        // test sets the time a removal counts for.
        ASSERT_TRUE(manager.managedObjectContext()
                        ->run("UPDATE CleaningStatistics SET kDeletionDate = ?1 WHERE id = "
                              "(SELECT max(id) FROM CleaningStatistics)",
                              {when})
                        .has_value());
    }

    // The callbacks read `globalCount` and `dir` through `this`. The test can change `globalCount`
    // after a tab holds these sources, and the next reload sees it.
    DAStatisticsTab::Sources sources() {
        DAStatisticsTab::Sources result;
        result.store = store;
        result.globalDeletionCount = [this] { return globalCount; };
        // This callback always answers 42. The empty-outline test still expects "0" in the
        // stored-cookies row, so that row follows the count argument passed to `buildOutline`.
        result.cookieCount = [] { return std::size_t{42}; };
        result.totalSpaceFreed = [] { return std::string("1.5 KB"); };
        result.modules = [this] {
            return std::vector<cookies::DABrowserInstancePtr>{std::make_shared<wftest::FakeModule>(
                1, "Chromium", std::make_shared<wftest::FakeStore>(),
                cookies::Environment(dir.path(), cookies::Environment::Layout::Linux))};
        };
        result.computerName = "desk";
        return result;
    }

    static std::vector<std::pair<std::string, std::string>>
    titlesAndCounts(const std::vector<std::shared_ptr<DAStatisticsObject>>& rows) {
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto& row : rows) {
            result.emplace_back(row->title(), row->totalCount());
        }
        return result;
    }

    // Shared by both `setDefault` calls; a failure shows only in this code and is never checked.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale previousLocale = icu::Locale::getDefault();
    ScopedVariable zone{"TZ", "Europe/Berlin"};
    ScopedVariable language{"LANGUAGE", "en_US"};
    qmtest::TempDir dir;
    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::open(dir.path());
    // A negative worldwide count is shown as "N/A" in the first row, as the empty-outline test
    // expects.
    std::int64_t globalCount = -1;
};

// Each expected Monday is local midnight in Berlin. For the first case, 1797201000 − 1796598000 =
// 603000 s, which is 6 days and 23 h 30 min, so Sunday 23:30 still falls in the week before. The
// next case, 1800 s after 1797202800, starts a new week.
TEST_F(DAStatisticsTabTest, WeeksBeginOnMondayInLocalTime) {
    const struct {
        const char* what;
        double when;
        double monday;
    } cases[] = {
        {"Sunday night", 1797201000, 1796598000},
        {"the Monday after, just past midnight", 1797204600, 1797202800},
        {"New Year's Eve", 1798714800, 1798412400},
        {"New Year's Day, same week", 1798790400, 1798412400},
        {"the Sunday after, a minute before midnight", 1799017140, 1798412400},
        {"the next Monday", 1799017260, 1799017200},
        {"the Sunday the clocks go forward", 1774778400, 1774220400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto weeks = DAStatisticsTab::weeksOf({at(c.when)});
        ASSERT_EQ(weeks.size(), 1u);
        EXPECT_EQ(weeks[0].start.timeIntervalSince1970(), c.monday);
        EXPECT_EQ(weeks[0].count, 1u);
    }
    // The input is unordered and holds a duplicate. Weeks come back oldest first, and the
    // duplicated Sunday counts twice, giving 2, then 1 for that Monday, then 2 for the New Year
    // week.
    const auto weeks = DAStatisticsTab::weeksOf(
        {at(1797204600), at(1797201000), at(1798714800), at(1798790400), at(1797201000)});
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(weeks[0].start.timeIntervalSince1970(), 1796598000);
    EXPECT_EQ(weeks[0].count, 2u);
    EXPECT_EQ(weeks[1].count, 1u);
    EXPECT_EQ(weeks[2].count, 2u);
}

// The week of 28 Dec 2026 is numbered 53 under en_GB and 1 under en_US, so the number follows the
// locale's calendar rules. The title's end date is the following Monday.
TEST_F(DAStatisticsTabTest, WeekTitlesNumberTheWeekInTheUsersCalendar) {
    const struct {
        const char* locale;
        double monday;
        const char* title;
    } cases[] = {
        {"en_GB", 1798412400, "Week 53 - 28 Dec 2026 to 4 Jan 2027"},
        {"en_US", 1798412400, "Week 1 - Dec 28, 2026 to Jan 4, 2027"},
        {"en_GB", 1796598000, "Week 50 - 7 Dec 2026 to 14 Dec 2026"},
        // The clocks go forward that Sunday: the end is still the next Monday.
        {"en_GB", 1774220400, "Week 13 - 23 Mar 2026 to 30 Mar 2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Overrides the fixture's LANGUAGE for this case only; its destructor restores en_US
        // before the next case.
        const ScopedVariable locale("LANGUAGE", c.locale);
        EXPECT_EQ(DAStatisticsTab::weekTitle(at(c.monday)), c.title);
    }
}

TEST_F(DAStatisticsTabTest, TodayCountsTheLocalCalendarDay) {
    const double noon = 1797249600; // Monday 2026-12-14 12:00 in Berlin
    // Offsets from that Monday's midnight (1797202800) are 0, −1800, +85200 (23:40) and +86400
    // (the next midnight). Only the first and third fall on the day, hence 2.
    const std::vector<Date> dates = {at(1797202800), at(1797201000), at(1797288000), at(1797289200)};
    // Midnight and 23:40 are today; 23:30 the evening before and midnight after are not.
    EXPECT_EQ(DAStatisticsTab::countOnDay(dates, at(noon)), 2u);
    EXPECT_EQ(DAStatisticsTab::countOnDay({}, at(noon)), 0u);
}

TEST_F(DAStatisticsTabTest, EmptyStatisticsGiveEmptyRowsAndZeroCounts) {
    // The second argument is the stored-cookie count, and the date is "now" for the Today row.
    const auto outline = DAStatisticsTab::buildOutline(sources(), 0, at(1797249600));
    EXPECT_EQ(titlesAndCounts(outline.rows), (std::vector<std::pair<std::string, std::string>>{
                                                 {"Tracking cookies deleted (Worldwide)", "N/A"},
                                                 {"Tracking cookies deleted (desk)", "0"},
                                                 {"Total amount of cookies stored (desk)", "0"},
                                                 {"Space freed by browser maintenance", "1.5 KB"},
                                                 {"Keeplisted domains", "0"},
                                                 {"Blacklisted domains", "0"},
                                                 {"Cookies deleted by date", ""},
                                                 {"Cookies deleted by country", ""},
                                                 {"Installed Web Browsers", "1"},
                                             }));
    // The date group always has a Today row, with "0" when nothing was removed. The country group
    // gets no row for an empty country.
    EXPECT_EQ(titlesAndCounts(outline.rows[6]->children()),
              (std::vector<std::pair<std::string, std::string>>{{"Today - Dec 14, 2026", "0"}}));
    EXPECT_TRUE(outline.rows[7]->children().empty());
    EXPECT_TRUE(outline.weeks.empty());
    EXPECT_TRUE(outline.countries.empty());
    EXPECT_EQ(DAStatisticsTab::summaryLine(outline.trackingCount),
              "Since you have started using Quillmoor, you have deleted 0 tracking cookies.");
}

// Five removals are recorded, but the one without a country is left out of every count. That
// leaves tracking 3, Today 2 (news and ads), and weeks of 1, 2 and 1. Keeplist children come back
// sorted whatever the insertion order.
TEST_F(DAStatisticsTabTest, OutlineOfRecordedRemovalsAndLists) {
    removed("shop.example.de", true, 1797201000); // Sunday
    removed("news.bbc.co.uk", false, 1797204600); // Monday
    removed("ads.example.de", true, 1797249600);  // Monday noon
    removed("cdn.example.net", true, 1797249600); // no country: counts nowhere
    removed("example.com", true, 1798714800);     // New Year's Eve
    ASSERT_TRUE(
        DACookieList(store).insertURLsIntoList({"zeta.example", "alpha.example"}, DACookieList::kKeeplist));
    ASSERT_TRUE(DACookieList(store).insertURLsIntoList({"bad.example"}, DACookieList::kBlacklist));
    globalCount = 123456;

    const auto outline = DAStatisticsTab::buildOutline(sources(), 42, at(1797249600));
    EXPECT_EQ(outline.trackingCount, 3u);
    const auto top = titlesAndCounts(outline.rows);
    EXPECT_EQ(top[0].second, "123456");
    EXPECT_EQ(top[1].second, "3");
    EXPECT_EQ(top[2].second, "42");
    EXPECT_EQ(
        titlesAndCounts(outline.rows[4]->children()),
        (std::vector<std::pair<std::string, std::string>>{{"alpha.example", ""}, {"zeta.example", ""}}));
    EXPECT_EQ(titlesAndCounts(outline.rows[5]->children()),
              (std::vector<std::pair<std::string, std::string>>{{"bad.example", ""}}));
    // Today, then the weeks, newest first; the Sunday and the Monday are apart.
    EXPECT_EQ(titlesAndCounts(outline.rows[6]->children()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Today - Dec 14, 2026", "2"},
                  {"Week 1 - Dec 28, 2026 to Jan 4, 2027", "1"},
                  {"Week 51 - Dec 14, 2026 to Dec 21, 2026", "2"},
                  {"Week 50 - Dec 7, 2026 to Dec 14, 2026", "1"},
              }));
    // Countries with removals only, by name; no row for a country without.
    EXPECT_EQ(titlesAndCounts(outline.rows[7]->children()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Germany", "2"}, {"United Kingdom", "1"}, {"United States", "1"}}));
    ASSERT_EQ(outline.countries.size(), 3u);
    EXPECT_EQ(outline.countries[0].code, "de");
    // The first country child carries its own code as icon, while the group row's icon is expected
    // to be "us".
    EXPECT_EQ(outline.rows[7]->children()[0]->icon(), "de");
    EXPECT_EQ(outline.rows[7]->icon(), "us");
    EXPECT_EQ(titlesAndCounts(outline.rows[8]->children()),
              (std::vector<std::pair<std::string, std::string>>{{"Chromium", ""}}));
    // `rfind` from position 0 returns 0 only when the text starts with this prefix, so only the
    // opening of the share text is pinned.
    EXPECT_EQ(DAStatisticsTab::shareText(outline.trackingCount)
                  .rfind("#Quillmoor from @orrindale helped me remove 3 tracking cookies from my ", 0),
              0u);
}

TEST_F(DAStatisticsTabTest, LoadsOffTheMainQueueAndFollowsTheWorldwideCount) {
    removed("shop.example.de", true, 1797201000);
    DAStatisticsTab tab(sources());
    std::vector<DAStatisticsTab::Change> changes;
    tab.setObserver([&changes](DAStatisticsTab::Change change) { changes.push_back(change); });
    // Loading starts off the main queue: straight after the call the tab reports loading and an
    // empty summary. `runUntil` pumps the main queue until the result arrives or 30 s pass.
    tab.loadController();
    EXPECT_TRUE(tab.loading());
    EXPECT_EQ(tab.summaryLine(), "");
    ASSERT_TRUE(
        cookies::MainQueue::shared().runUntil([&tab] { return !tab.loading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(tab.summaryLine(),
              "Since you have started using Quillmoor, you have deleted 1 tracking cookies.");
    EXPECT_EQ(tab.outline().rows.front()->totalCount(), "N/A");

    globalCount = 77;
    // The download notification makes the loaded tab fetch the worldwide count again. Only the
    // first row changes, and that is reported as `FirstRow`.
    cookies::NotificationCenter::defaultCenter().post(cookies::DACookieFilterDownloadCompletedNotification);
    ASSERT_TRUE(cookies::MainQueue::shared().runUntil(
        [&tab] { return tab.outline().rows.front()->totalCount() == "77"; }, std::chrono::seconds(30)));
    EXPECT_EQ(changes, (std::vector<DAStatisticsTab::Change>{DAStatisticsTab::Change::Loading,
                                                             DAStatisticsTab::Change::Loaded,
                                                             DAStatisticsTab::Change::FirstRow}));

    // Unloaded, the screen forgets its rows and no longer follows the count.
    tab.unloadController();
    EXPECT_TRUE(tab.outline().rows.empty());
    cookies::NotificationCenter::defaultCenter().post(cookies::DACookieFilterDownloadCompletedNotification);
    // The predicate never holds, so this just pumps the queue for 50 ms to let any late
    // notification handling run. No new change may be reported after unloading.
    cookies::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(changes.size(), 3u);
}

} // namespace
