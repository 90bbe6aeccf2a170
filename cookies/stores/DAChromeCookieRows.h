#pragma once

#include "DAChromeSafeStorage.h"
#include "DAHTTPCookie.h"
#include "DASQLiteCookieTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cookies {

// The rows of a Chromium cookies table by host, read once per host and
// write: the unique index begins with the host and the partition key, so a
// look-up of one cookie by name and path alone reads every row of its host,
// which for a host with thousands of cookies made changing them all
// quadratic. A row is one cookie of the browser: its host, partition key,
// cross-site-ancestor bit, name, path, source scheme and port.
class DAChromeCookieRows {
  public:
    struct Row {
        std::int64_t id = 0;
        std::string name;
        std::string path;
        std::string partition;
        std::int64_t crossSiteAncestor = 0;
        std::int64_t sourceScheme = 0;
        std::int64_t sourcePort = -1;
        // The version of its encrypted value; none when the value is plain text.
        std::optional<DAChromeSafeStorage::Version> encryption;
        // Removed in this write.
        bool removed = false;
    };

    explicit DAChromeCookieRows(const DASQLiteCookieTable& table);

    // The rows still there that are exactly the cookie: its host, name,
    // path and partition, and its cross-site-ancestor bit, source scheme
    // and port where the record knows them. Nothing when the host's rows
    // cannot be read.
    std::optional<std::vector<Row*>> rowsOf(SQLiteDatabase& database, const std::string& hostKey,
                                            const DAHTTPCookie& cookie);
    // Reads the rows of every host in one pass, for a change of cookies of
    // so many hosts that a look-up per host costs more; false when the table
    // cannot be read (hosts are then read one by one).
    bool readAll(SQLiteDatabase& database);
    // Forgets what was read (a new transaction may see other rows).
    void clear() {
        hosts_.clear();
        complete_ = false;
    }

  private:
    // The host's rows by name.
    using Names = std::unordered_map<std::string, std::vector<Row>>;
    Names* hostRows(SQLiteDatabase& database, const std::string& hostKey);
    // Files a row read by either query (its columns from the rowid on).
    void add(Names& names, const std::vector<SQLiteDatabase::Value>& row, std::size_t first);

    std::string columns_;
    std::string sql_;
    std::unordered_map<std::string, Names> hosts_;
    // Every host's rows are in hosts_: a host not there has none.
    bool complete_ = false;
};

} // namespace cookies
