#pragma once

#include "DACoreDataWrapper.h"
#include "DAHTTPCookie.h"
#include "Date.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// One row per cookie the program removed: when, under which country, and
// whether it was a tracking cookie. Rows are only ever added.
class DACleaningStatisticsManager : public DACoreDataWrapper {
  public:
    // A stored row, not decoded.
    struct Entry {
        cookies::PropertyList::Data item;
        cookies::Date deletionDate;
        std::string country;
        bool tracks = false;
    };

    using DACoreDataWrapper::DACoreDataWrapper;

    // Records a removed cookie; `tracks` is the cookie engine's tracking
    // verdict at the time of removal, which the caller holds.
    static bool
    storeObjectInStatistics(const cookies::DAHTTPCookie& cookie, bool tracks,
                            std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());
    // Records removed cookies with their tracking verdicts in one transaction:
    // all of them, or none (false).
    static bool
    storeObjectsInStatistics(const std::vector<std::pair<cookies::DAHTTPCookie, bool>>& removed,
                             std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());
    // Drops the cookie values earlier versions kept in recorded rows, in
    // the caller's transaction; rows that do not decode are left as they
    // are. False, with the database's error, when a row cannot be written.
    static bool dropKeptValues(cookies::SQLiteDatabase& database, std::string* error);
    // The recorded cookies of one country code (any case).
    static std::vector<cookies::DAHTTPCookie>
    objectsForCountry(const std::string& country,
                      std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());

    // Every row that counts (country known).
    std::vector<Entry> allObjects();
    // The deletion date and tracking verdict of every row that counts, without
    // decoding the cookies (one pass for summaries).
    struct Dated {
        cookies::Date deletionDate;
        bool tracks = false;
    };
    std::vector<Dated> allDeletionDates();
    // The recorded tracking cookies among them.
    std::vector<cookies::DAHTTPCookie> trackingObjects();
    // The number of rows per country code, for the countries that count.
    std::map<std::string, std::size_t> countsByCountry();
    // The number of counting rows per calendar week in local time, keyed by
    // the week's Monday ("YYYY-MM-DD").
    std::map<std::string, std::size_t> countsByWeek();
    std::optional<cookies::Date> oldestStatistic();
    // The date of the latest recorded removal.
    std::optional<cookies::Date> newestStatistic();

  private:
    // The min or max of the removal dates.
    std::optional<cookies::Date> statisticDate(const char* aggregate);
};

} // namespace quillmoor
