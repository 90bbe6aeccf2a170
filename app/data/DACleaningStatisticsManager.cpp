/*
 * Records each removed cookie as a CleaningStatistics row and answers the statistics queries over
 * those rows. A row keeps the cookie's archive with its value emptied, the removal time in seconds
 * since 1970, the top-level domain of the cookie's domain as its country, and a tracking flag.
 * dropKeptValues rewrites older rows the same way during the schema 2-to-3 migration. Most queries
 * skip rows whose country is 'N/A', but the oldest and newest dates do not.
 */
#include "DACleaningStatisticsManager.h"

#include "DomainTools.h"

#include <algorithm>
#include <cctype>

namespace quillmoor {

using cookies::DAHTTPCookie;
using cookies::SQLiteDatabase;

namespace {

// Only a blob column decodes; NULL or any other storage class yields nothing, and callers skip
// such rows.
std::optional<DAHTTPCookie> decode(const SQLiteDatabase::Value& value) {
    const auto* data = std::get_if<std::vector<std::uint8_t>>(&value);
    if (data == nullptr) {
        return std::nullopt;
    }
    return DAHTTPCookie::initWithCoder(cookies::KeyedUnarchiver(*data));
}

// The archive a row keeps of a removed cookie: everything but its value.
cookies::PropertyList::Data archiveWithoutValue(const DAHTTPCookie& cookie) {
    // The value property is set to an empty string before archiving, so the archive keeps every
    // other property.
    return cookies::KeyedArchiver::archivedDataWithRootObject(DAHTTPCookie::setPropertyForKey(
        cookies::PropertyList(std::string()), cookies::NSHTTPCookieValue, cookie));
}

} // namespace

bool DACleaningStatisticsManager::dropKeptValues(SQLiteDatabase& database, std::string* error) {
    // In pages by id, so a long history is never held whole.
    constexpr std::int64_t kPage = 1000;
    // Keyset paging: each query starts after the last id seen, so the walk needs no offset and
    // stays in id order.
    std::int64_t after = 0;
    for (;;) {
        const auto rows = database.query(
            "SELECT id, kItem FROM CleaningStatistics WHERE id > ?1 ORDER BY id LIMIT ?2", {after, kPage});
        if (!rows) {
            *error = database.lastError();
            return false;
        }
        for (const auto& row : *rows) {
            // after moves on for every row, skipped ones included, so the next page begins past
            // this one.
            after = std::get<std::int64_t>(row[0]);
            const auto cookie = decode(row[1]);
            // Rows that do not decode, or whose value is already empty, are left as they are.
            if (!cookie || cookie->value().empty()) {
                continue;
            }
            if (!database.run("UPDATE CleaningStatistics SET kItem = ?1 WHERE id = ?2",
                              {archiveWithoutValue(*cookie), after})) {
                *error = database.lastError();
                return false;
            }
        }
        // A short page ends the walk: 2500 rows take pages of 1000, 1000 and 500, while exactly
        // 2000 rows take a third, empty page.
        if (static_cast<std::int64_t>(rows->size()) < kPage) {
            return true;
        }
    }
}

bool DACleaningStatisticsManager::storeObjectInStatistics(const DAHTTPCookie& cookie, bool tracks,
                                                          std::shared_ptr<DAApplicationStore> store) {
    return storeObjectsInStatistics({{cookie, tracks}}, std::move(store));
}

bool DACleaningStatisticsManager::storeObjectsInStatistics(
    const std::vector<std::pair<DAHTTPCookie, bool>>& removed, std::shared_ptr<DAApplicationStore> store) {
    // An empty batch succeeds without creating a manager or touching the store.
    if (removed.empty()) {
        return true;
    }
    DACleaningStatisticsManager manager(std::move(store));
    // One timestamp is shared by every row of the batch.
    const double now = cookies::Date::now().timeIntervalSince1970();
    return manager.saveChanges([&](SQLiteDatabase& database) {
        for (const auto& [cookie, tracks] : removed) {
            // The statistics count removals and never show a value: none is
            // kept, so the store holds no cookie value in the clear.
            const auto archive = archiveWithoutValue(cookie);
            const std::string country = cookies::DomainTools::TLD(cookie.domain());
            if (!database
                     .run("INSERT INTO CleaningStatistics (kItem, kDeletionDate, kCountry, kTracks) VALUES "
                          "(?1, ?2, ?3, ?4)",
                          {archive, now, country, std::int64_t{tracks ? 1 : 0}})
                     .has_value()) {
                // The first failed insert stops the batch and reports false to saveChanges.
                return false;
            }
        }
        return true;
    });
}

std::vector<DAHTTPCookie>
DACleaningStatisticsManager::objectsForCountry(const std::string& country,
                                               std::shared_ptr<DAApplicationStore> store) {
    // The SQL match is exact, so the argument is lowercased first: 'DE' looks up 'de'. For the
    // same reason 'N/A' becomes 'n/a', and rows stored as 'N/A' never come back here.
    std::string lower = country;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    DACleaningStatisticsManager manager(std::move(store));
    std::vector<DAHTTPCookie> cookies;
    for (const auto& row :
         manager.fetch("SELECT kItem FROM CleaningStatistics WHERE kCountry = ?1 ORDER BY id", {lower})) {
        // Rows whose archive does not decode are left out of the result.
        if (auto cookie = decode(row[0])) {
            cookies.push_back(std::move(*cookie));
        }
    }
    return cookies;
}

std::vector<DACleaningStatisticsManager::Entry> DACleaningStatisticsManager::allObjects() {
    std::vector<Entry> entries;
    for (auto& row :
         fetch("SELECT kItem, kDeletionDate, kCountry, kTracks FROM CleaningStatistics WHERE kCountry "
               "IS NOT 'N/A' ORDER BY id",
               {}, true)) {
        Entry entry;
        // The archive is handed over as raw bytes, not decoded.
        if (auto* data = std::get_if<std::vector<std::uint8_t>>(&row[0])) {
            entry.item = std::move(*data);
        }
        // The date may come back as a real or an integer, and either is read as seconds since
        // 1970. A NULL leaves deletionDate as Entry initialises it.
        if (const auto* seconds = std::get_if<double>(&row[1])) {
            entry.deletionDate = cookies::Date::fromTimeIntervalSince1970(*seconds);
        } else if (const auto* whole = std::get_if<std::int64_t>(&row[1])) {
            entry.deletionDate = cookies::Date::fromTimeIntervalSince1970(static_cast<double>(*whole));
        }
        if (const auto* text = std::get_if<std::string>(&row[2])) {
            entry.country = *text;
        }
        const auto* tracks = std::get_if<std::int64_t>(&row[3]);
        entry.tracks = tracks != nullptr && *tracks != 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<DACleaningStatisticsManager::Dated> DACleaningStatisticsManager::allDeletionDates() {
    std::vector<Dated> dates;
    for (const auto& row : fetch("SELECT kDeletionDate, kTracks FROM CleaningStatistics WHERE kCountry IS "
                                 "NOT 'N/A' ORDER BY id",
                                 {}, true)) {
        Dated dated;
        if (const auto* seconds = std::get_if<double>(&row[0])) {
            dated.deletionDate = cookies::Date::fromTimeIntervalSince1970(*seconds);
        } else if (const auto* whole = std::get_if<std::int64_t>(&row[0])) {
            dated.deletionDate = cookies::Date::fromTimeIntervalSince1970(static_cast<double>(*whole));
        }
        const auto* tracks = std::get_if<std::int64_t>(&row[1]);
        dated.tracks = tracks != nullptr && *tracks != 0;
        dates.push_back(dated);
    }
    return dates;
}

std::vector<DAHTTPCookie> DACleaningStatisticsManager::trackingObjects() {
    std::vector<DAHTTPCookie> cookies;
    for (const auto& row :
         fetch("SELECT kItem FROM CleaningStatistics WHERE kCountry IS NOT 'N/A' AND kTracks != 0 "
               "ORDER BY id",
               {}, true)) {
        if (auto cookie = decode(row[0])) {
            cookies.push_back(std::move(*cookie));
        }
    }
    return cookies;
}

std::map<std::string, std::size_t> DACleaningStatisticsManager::countsByCountry() {
    std::map<std::string, std::size_t> counts;
    for (const auto& row :
         fetch("SELECT kCountry, count(*) FROM CleaningStatistics WHERE kCountry IS NOT 'N/A' "
               "GROUP BY kCountry",
               {}, true)) {
        // A group whose country is NULL returns no text and is left out.
        if (const auto* country = std::get_if<std::string>(&row[0])) {
            counts[*country] = static_cast<std::size_t>(std::get<std::int64_t>(row[1]));
        }
    }
    return counts;
}

std::map<std::string, std::size_t> DACleaningStatisticsManager::countsByWeek() {
    std::map<std::string, std::size_t> counts;
    // "weekday 0" moves to the coming Sunday (or stays on one); six days back is that week's Monday.
    for (const auto& row :
         fetch("SELECT date(kDeletionDate, 'unixepoch', 'localtime', 'weekday 0', '-6 days') AS "
               "monday, count(*) FROM CleaningStatistics WHERE kCountry IS NOT 'N/A' GROUP BY monday",
               {}, true)) {
        // A Wednesday removal moves to the following Sunday and then back to that week's Monday; a
        // Sunday removal stays on its Sunday and goes back to the Monday before. Keys are date()
        // text in year-month-day form, so the map's order is the calendar's.
        if (const auto* monday = std::get_if<std::string>(&row[0])) {
            counts[*monday] = static_cast<std::size_t>(std::get<std::int64_t>(row[1]));
        }
    }
    return counts;
}

std::optional<cookies::Date> DACleaningStatisticsManager::oldestStatistic() {
    return statisticDate("min");
}

std::optional<cookies::Date> DACleaningStatisticsManager::newestStatistic() {
    return statisticDate("max");
}

std::optional<cookies::Date> DACleaningStatisticsManager::statisticDate(const char* aggregate) {
    // aggregate is spliced into the SQL and is only ever "min" or "max" here; 'N/A' rows count
    // too.
    const auto rows = fetch(std::string("SELECT ") + aggregate + "(kDeletionDate) FROM CleaningStatistics");
    if (rows.empty()) {
        return std::nullopt;
    }
    // With no rows at all, min or max still returns one row holding NULL, which falls through to
    // nothing.
    if (const auto* seconds = std::get_if<double>(&rows.front()[0])) {
        return cookies::Date::fromTimeIntervalSince1970(*seconds);
    }
    if (const auto* whole = std::get_if<std::int64_t>(&rows.front()[0])) {
        return cookies::Date::fromTimeIntervalSince1970(static_cast<double>(*whole));
    }
    return std::nullopt;
}

} // namespace quillmoor
