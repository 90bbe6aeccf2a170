/*
 * Tests the cleaning statistics. Removed cookies stored with a tracking verdict are counted by
 * country, by week and by tracking. A domain whose country maps to "N/A" is left out of every
 * count. Stored rows keep the cookie's domain and name but never its value, both for new rows and
 * for rows written at user_version 2 that held one. Children of a statistics object sort by title.
 */
#include "DACleaningStatisticsManager.h"
#include "DAStatisticsObject.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using cookies::DAHTTPCookie;

namespace {

DAHTTPCookie cookie(const std::string& domain, const std::string& name) {
    // Every test cookie has the same expiry and the value "v"; the dereference assumes creation
    // succeeds.
    return *DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, "v", 3, false);
}

TEST(DACleaningStatisticsManager, CountsByCountryDateAndTracking) {
    qmtest::TempDir dir;
    const auto store = DAApplicationStore::open(dir.path());
    // An empty store has no oldest statistic.
    EXPECT_FALSE(DACleaningStatisticsManager(store).oldestStatistic().has_value());
    const struct {
        const char* domain;
        bool tracks;
    } removed[] = {{"shop.example.de", true},
                   {"news.bbc.co.uk", false},
                   {"example.com", true},
                   {"cdn.example.net", true},
                   {"other.de", false}};
    for (const auto& r : removed) {
        ASSERT_TRUE(
            DACleaningStatisticsManager::storeObjectInStatistics(cookie(r.domain, "id"), r.tracks, store));
    }
    DACleaningStatisticsManager manager(store);
    // ".net" maps to "N/A" and counts nowhere.
    EXPECT_EQ(manager.allObjects().size(), 4u);
    const auto tracking = manager.trackingObjects();
    // Only two tracking entries remain because cdn.example.net tracks but is not counted; they
    // come back in the order they were stored.
    ASSERT_EQ(tracking.size(), 2u);
    EXPECT_EQ(tracking[0].domain(), "shop.example.de");
    EXPECT_EQ(tracking[1].domain(), "example.com");
    // shop.example.de and other.de count under "de", .co.uk under "gb" and .com under "us".
    EXPECT_EQ(manager.countsByCountry(),
              (std::map<std::string, std::size_t>{{"de", 2}, {"gb", 1}, {"us", 1}}));
    // Asking for "GB" finds the row counted under "gb".
    EXPECT_EQ(DACleaningStatisticsManager::objectsForCountry("GB", store).size(), 1u);
    std::size_t weekly = 0;
    for (const auto& [monday, count] : manager.countsByWeek()) {
        // Every week key is a 10-character date, and the weekly counts add up to the same four
        // entries.
        EXPECT_EQ(monday.size(), 10u);
        weekly += count;
    }
    EXPECT_EQ(weekly, 4u);
    EXPECT_TRUE(DACleaningStatisticsManager::objectsForCountry("fr", store).empty());
    const auto oldest = manager.oldestStatistic();
    ASSERT_TRUE(oldest.has_value());
    // The oldest deletion date cannot lie after now.
    EXPECT_LE(oldest->timeIntervalSince1970(), cookies::Date::now().timeIntervalSince1970());
}

// A removed cookie is counted with its domain, name and verdict; its value is
// not kept, so the store holds none of it.
TEST(DACleaningStatisticsManager, KeepsNoCookieValue) {
    qmtest::TempDir dir;
    auto store = DAApplicationStore::open(dir.path());
    const auto removed = *DAHTTPCookie::createCookieWithURL("shop.example.de", "SID", 1800000000,
                                                            "Vt3-DISTINCTIVE-value-8hz", 3, false);
    // The value is distinctive, so a search of the raw file for it cannot give a false match.
    ASSERT_TRUE(DACleaningStatisticsManager::storeObjectInStatistics(removed, true, store));
    const auto kept = DACleaningStatisticsManager::objectsForCountry("de", store);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].domain(), "shop.example.de");
    EXPECT_EQ(kept[0].name(), "SID");
    // The kept object keeps the cookie's name but comes back with an empty value.
    EXPECT_EQ(kept[0].value(), "");
    // The store handle is dropped before the file's raw bytes are searched.
    store.reset();
    EXPECT_EQ(qmtest::readFile(dir.path() / DAApplicationStore::kFileName).find("Vt3-DISTINCTIVE-value-8hz"),
              std::string::npos);
}

// Rows an earlier version wrote kept the value: the first open of this
// version drops it from the rows and from the file, and keeps the rest.
TEST(DACleaningStatisticsManager, ValuesKeptByAnEarlierVersionAreDropped) {
    qmtest::TempDir dir;
    const std::string value = "Kq9-EARLIER-VERSION-value-2mv";
    {
        auto store = DAApplicationStore::open(dir.path());
        ASSERT_NE(store, nullptr);
        auto database = store->connect();
        // An archived cookie that still holds its value, inserted three times through the ?1
        // binding as an earlier schema wrote it.
        const auto archive = cookies::KeyedArchiver::archivedDataWithRootObject(
            *DAHTTPCookie::createCookieWithURL("shop.example.de", "SID", 1800000000, value, 3, false));
        for (int row = 0; row < 3; ++row) {
            ASSERT_TRUE(
                database->run("INSERT INTO CleaningStatistics (kItem, kDeletionDate, kCountry, kTracks) "
                              "VALUES (?1, 1.0e9, 'de', 1)",
                              {archive}));
        }
        // A fourth row whose item is a single zero byte and whose kTracks takes its default; it
        // decodes as no cookie.
        ASSERT_TRUE(database->run("INSERT INTO CleaningStatistics (kItem, kDeletionDate, kCountry) VALUES "
                                  "(x'00', 1.0e9, 'de')"));
        // user_version 2 makes the next open treat the file as that schema and run its migration.
        ASSERT_TRUE(database->execute("PRAGMA user_version = 2"));
    }
    auto store = DAApplicationStore::open(dir.path());
    ASSERT_NE(store, nullptr);
    const auto kept = DACleaningStatisticsManager::objectsForCountry("de", store);
    // Only the three rows with an archived cookie come back as objects.
    ASSERT_EQ(kept.size(), 3u);
    for (const auto& cookie : kept) {
        EXPECT_EQ(cookie.name(), "SID");
        EXPECT_EQ(cookie.value(), "");
    }
    // The count is 4 and not 3, so the row whose item is a single zero byte is kept and still
    // counted under "de".
    EXPECT_EQ(DACleaningStatisticsManager(store).countsByCountry(),
              (std::map<std::string, std::size_t>{{"de", 4}}));
    // The main file and, if it exists, its -wal file must both be free of the old value.
    for (const char* suffix : {"", "-wal"}) {
        const auto file = dir.path() / (std::string(DAApplicationStore::kFileName) + suffix);
        if (std::filesystem::exists(file)) {
            EXPECT_EQ(qmtest::readFile(file).find(value), std::string::npos) << file;
        }
    }
}

TEST(DAStatisticsObject, ChildrenSortByTitle) {
    DAStatisticsObject root("Cookies deleted by country");
    for (const char* title : {"Germany", "Austria", "United Kingdom"}) {
        root.addChild(std::make_shared<DAStatisticsObject>(title));
    }
    // Sorting puts the titles in order: Austria, Germany, United Kingdom.
    root.sortChildren();
    ASSERT_EQ(root.children().size(), 3u);
    EXPECT_EQ(root.children()[0]->title(), "Austria");
    EXPECT_EQ(root.children()[2]->title(), "United Kingdom");
}

} // namespace
