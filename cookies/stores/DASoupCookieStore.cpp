#include "DASoupCookieStore.h"

#include "DASQLiteCookieTable.h"
#include "DASkippedCookieRows.h"
#include "Log.h"
#include "SQLiteDatabase.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace cookies {
namespace {

using Table = DASQLiteCookieTable;
using Outcome = DACookieStoreWrite::Outcome;

// The integer codes of the sameSite column; sameSiteName and sameSiteCode map policy names to and
// from them.
constexpr std::int64_t kSameSiteNone = 0;
constexpr std::int64_t kSameSiteLax = 1;
constexpr std::int64_t kSameSiteStrict = 2;

Table cookiesTable(SQLiteDatabase& database) {
    // A fresh Table is built for each read or check, so its columns are those of the database as
    // opened then.
    return Table(database, "moz_cookies", Table::VersionSource::UserVersion);
}

std::optional<std::string> unusable(const Table& table) {
    // Only these columns are required; the flag and sameSite columns may be missing and each use
    // of them handles that.
    return table.problem({"id", "name", "value", "host", "path", "expiry"});
}

// libsoup stores 0 both for "None" and for a cookie set without the
// attribute: carried into another store it is unspecified, never "None".
const char* sameSiteName(std::int64_t code) {
    // Any other code, including the -1 that cookies() selects when the column is missing, gives no
    // policy.
    switch (code) {
    case kSameSiteLax:
        return "lax";
    case kSameSiteStrict:
        return "strict";
    default:
        return nullptr;
    }
}

// A cookie without a policy gets the one libsoup gives a new cookie (none).
std::int64_t sameSiteCode(const DAHTTPCookie& cookie) {
    // Compared without regard to case: "Lax" and "LAX" both give 1, while "none", an empty policy
    // or any other text gives 0.
    std::string policy = cookie.sameSitePolicy().value_or("");
    std::transform(policy.begin(), policy.end(), policy.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (policy == "lax") {
        return kSameSiteLax;
    }
    if (policy == "strict") {
        return kSameSiteStrict;
    }
    return kSameSiteNone;
}

// The ids and paths of the rows by host and name, read once per write: the
// table has no index to find them by, so a look-up per cookie would read
// every row each time.
class RowIndex {
  public:
    struct Row {
        std::int64_t id;
        std::string path;
    };

    // Nothing when the rows cannot be read.
    std::vector<Row>* rows(SQLiteDatabase& database, const std::string& host, const std::string& name) {
        // The first call reads every row; a row whose id, host or name is NULL or of another type
        // is left out, and a path that is not text is kept as an empty string.
        if (!loaded_) {
            auto rows = database.query("SELECT id, host, name, path FROM moz_cookies");
            if (!rows) {
                return nullptr;
            }
            for (const auto& row : *rows) {
                const auto* id = std::get_if<std::int64_t>(&row[0]);
                const auto* rowHost = std::get_if<std::string>(&row[1]);
                const auto* rowName = std::get_if<std::string>(&row[2]);
                const auto* path = std::get_if<std::string>(&row[3]);
                if (id != nullptr && rowHost != nullptr && rowName != nullptr) {
                    byKey_[{*rowHost, *rowName}].push_back({*id, path != nullptr ? *path : std::string()});
                }
            }
            loaded_ = true;
        }
        // operator[] inserts an empty list for an unknown key, so the pointer is not null once
        // loaded, callers may append to it, and it stays valid as std::map gains keys.
        return &byKey_[{host, name}];
    }

    // After this the next rows() call reads the whole table again.
    void forget() {
        byKey_.clear();
        loaded_ = false;
    }

  private:
    bool loaded_ = false;
    std::map<std::pair<std::string, std::string>, std::vector<Row>> byKey_;
};

// Removes the cookie's rows: those of its host, name and path. A row is
// removed by its id together with its name and host, so that a row the
// browser replaced meanwhile is left alone.
Outcome deleteRows(SQLiteDatabase& database, RowIndex& index, const DAHTTPCookie& cookie) {
    // Host and name are found through the index, path by exact comparison in the loop; a failed
    // read of the table fails the cookie.
    auto* rows = index.rows(database, cookie.domain(), cookie.name());
    if (rows == nullptr) {
        return Outcome::failed(database.lastError());
    }
    int removed = 0;
    for (const auto& row : *rows) {
        if (row.path != cookie.path()) {
            continue;
        }
        const auto changed = database.run("DELETE FROM moz_cookies WHERE id = ?1 AND name = ?2 AND host = ?3",
                                          {row.id, cookie.name(), cookie.domain()});
        if (!changed) {
            return Outcome::failed(database.lastError());
        }
        // *changed counts the rows the statement removed, 0 when the row was already gone.
        removed += *changed;
    }
    // Deleted paths leave the cached list, so a later cookie in the same write does not see them.
    std::erase_if(*rows, [&](const RowIndex::Row& row) { return row.path == cookie.path(); });
    return removed > 0 ? Outcome::changed() : Outcome::unchanged();
}

Outcome insertRow(SQLiteDatabase& database, const Table& table, RowIndex& index, const DAHTTPCookie& cookie) {
    auto* rows = index.rows(database, cookie.domain(), cookie.name());
    if (rows == nullptr) {
        return Outcome::failed(database.lastError());
    }
    // A row with the same host, name and path already there makes the insertion a no-op instead of
    // a duplicate.
    if (std::any_of(rows->begin(), rows->end(),
                    [&](const RowIndex::Row& row) { return row.path == cookie.path(); })) {
        return Outcome::unchanged();
    }
    // Expiry is written in whole seconds since 1970, rounded to nearest (1000.6 becomes 1001);
    // below one second is refused, which keeps the written value above the 0 that cookies() drops.
    const double seconds = cookie.expiresDate()->timeIntervalSince1970();
    if (seconds < 1) {
        return Outcome::failed("The cookie expired before 1970.");
    }
    std::map<std::string, SQLiteDatabase::Value> values = {
        {"name", cookie.name()},
        {"value", cookie.value()},
        {"host", cookie.domain()},
        {"path", cookie.path()},
        {"expiry", static_cast<std::int64_t>(std::llround(seconds))},
        {"isSecure", std::int64_t{cookie.isSecure() ? 1 : 0}},
        {"isHttpOnly", std::int64_t{cookie.isHTTPOnly() ? 1 : 0}},
        {"sameSite", sameSiteCode(cookie)},
    };
    // Any column outside this map that is NOT NULL without a default refuses the row, naming the
    // column, rather than receiving a made-up value.
    auto outcome = table.insert(values, [](const SQLiteDatabase::ColumnInfo& column) {
        return Table::MissingValue::refuse(
            fmt::format("The cookie table requires the unknown column \"{}\".", column.name));
    });
    // Only a written row enters the cache, with the rowid SQLite just gave it, so the same cookie
    // later in this write counts as held.
    if (outcome.isChanged()) {
        rows->push_back({database.lastInsertRowID(), cookie.path()});
    }
    return outcome;
}

// Why libsoup could not keep the cookie as a row, if it could not.
std::optional<std::string> unstorable(const DAHTTPCookie& cookie) {
    // Session cookies and cookies with neither name nor value are reported as unstorable to
    // inserts and rewrites.
    if (cookie.isSessionOnly()) {
        return "GNOME Web keeps no session cookies in its store.";
    }
    if (cookie.name().empty() && cookie.value().empty()) {
        return "the cookie has neither a name nor a value";
    }
    return std::nullopt;
}

// Gives a row a cookie's value, expiry, flags and policy, over the columns
// the table has; without a policy the row keeps its own.
Outcome rewriteRow(SQLiteDatabase& database, const Table& table, const DAHTTPCookie& cookie,
                   std::int64_t expiry, std::int64_t id) {
    // value and expiry are always written; the other columns only when the table has them.
    std::vector<std::pair<const char*, SQLiteDatabase::Value>> set = {{"value", cookie.value()},
                                                                      {"expiry", expiry}};
    if (table.has("isSecure")) {
        set.emplace_back("isSecure", std::int64_t{cookie.isSecure() ? 1 : 0});
    }
    if (table.has("isHttpOnly")) {
        set.emplace_back("isHttpOnly", std::int64_t{cookie.isHTTPOnly() ? 1 : 0});
    }
    if (cookie.sameSitePolicy() && table.has("sameSite")) {
        set.emplace_back("sameSite", sameSiteCode(cookie));
    }
    std::string assignments;
    std::vector<SQLiteDatabase::Value> values;
    for (auto& [column, value] : set) {
        // Placeholders are numbered in order, e.g. "value = ?1, expiry = ?2, isSecure = ?3", and
        // the id then binds to ?4.
        assignments += fmt::format("{}{} = ?{}", assignments.empty() ? "" : ", ", column, values.size() + 1);
        values.push_back(std::move(value));
    }
    values.emplace_back(id);
    const auto changed = database.run(
        fmt::format("UPDATE moz_cookies SET {} WHERE id = ?{}", assignments, values.size()), values);
    if (!changed) {
        return Outcome::failed(database.lastError());
    }
    // No row updated, when none has the id, gives unchanged.
    return *changed > 0 ? Outcome::changed() : Outcome::unchanged();
}

Outcome rewriteRows(SQLiteDatabase& database, const Table& table, RowIndex& index,
                    const DAHTTPCookie& cookie) {
    auto* rows = index.rows(database, cookie.domain(), cookie.name());
    if (rows == nullptr) {
        return Outcome::failed(database.lastError());
    }
    const double seconds = cookie.expiresDate()->timeIntervalSince1970();
    if (seconds < 1) {
        return Outcome::failed("The cookie expired before 1970.");
    }
    bool changed = false;
    for (const auto& row : *rows) {
        if (row.path != cookie.path()) {
            continue;
        }
        // Every row with the cookie's host, name and path gets the same values; the first failure
        // ends the cookie with that failure.
        auto outcome = rewriteRow(database, table, cookie, std::llround(seconds), row.id);
        if (outcome.isFailed()) {
            return outcome;
        }
        changed = changed || outcome.isChanged();
    }
    return changed ? Outcome::changed() : Outcome::unchanged();
}

} // namespace

DASoupCookieStore::DASoupCookieStore(std::optional<std::filesystem::path> database, Owner owner)
    : database_(std::move(database)), owner_(std::move(owner)) {}

void DASoupCookieStore::logOpenFailure(const std::string& reason) const {
    DACookieStoreWrite::logOpenFailure(owner_.className, owner_.browserName, reason);
}

DACookieStoreWrite DASoupCookieStore::write(DACookieStoreWrite::Change change) const {
    return DACookieStoreWrite(owner_.className, change,
                              [this](const std::string& reason) { logOpenFailure(reason); });
}

std::vector<DAHTTPCookie> DASoupCookieStore::cookies() const {
    std::error_code ec;
    // No path or no file means there are no cookies to show, not an error.
    if (!database_ || !std::filesystem::exists(*database_, ec)) {
        return {};
    }
    // A store found held by another process earlier in the command is not waited for again.
    if (auto busy = DACookieStoreWrite::busyReason(*database_)) {
        logOpenFailure(*busy);
        return {};
    }
    std::string error;
    int code = 0;
    // Opened read-only with the shared busy timeout; on failure the error text and SQLite code go
    // to noteOpenFailure before being logged.
    auto database = SQLiteDatabase::open(*database_, SQLiteDatabase::Mode::ReadOnly, &error,
                                         DACookieStoreWrite::kBusyTimeoutMilliseconds, &code);
    if (!database) {
        DACookieStoreWrite::noteOpenFailure(*database_, error, code);
        logOpenFailure(error);
        return {};
    }
    const Table table = cookiesTable(*database);
    if (auto problem = unusable(table)) {
        logOpenFailure(*problem);
        return {};
    }
    Table::Selection select(table);
    // Required columns are named directly; the flags fall back to 0 and sameSite to -1, which
    // sameSiteName maps to no policy.
    const int name = select.column("name");
    const int value = select.column("value");
    const int host = select.column("host");
    const int path = select.column("path");
    const int expiry = select.column("expiry");
    const int secure = select.column({"isSecure"}, "0");
    const int httpOnly = select.column({"isHttpOnly"}, "0");
    const int sameSite = select.column({"sameSite"}, "-1");
    auto statement = select.prepare();
    if (!statement) {
        logOpenFailure(database->lastError());
        return {};
    }
    // Each cookie's comment carries the owner's browser id as decimal text.
    const std::string comment = fmt::format("{}", static_cast<unsigned long>(owner_.browserID));
    DASkippedCookieRows skipped;
    std::vector<DAHTTPCookie> result;
    while (statement->step()) {
        // A NULL name, value, host or expiry counts as skipped; a NULL path is allowed and becomes
        // "/".
        if (statement->isNull(name) || statement->isNull(value) || statement->isNull(host) ||
            statement->isNull(expiry)) {
            skipped.add("have empty (NULL) fields", statement->text(name), statement->text(host));
            continue;
        }
        const std::int64_t expires = statement->integer(expiry);
        // Rows whose expiry is zero or negative are dropped without being counted.
        if (expires <= 0) {
            continue;
        }
        DAHTTPCookie::Values values;
        values.name = statement->text(name);
        values.value = statement->text(value);
        values.domain = statement->text(host);
        values.path = statement->isNull(path) ? std::string("/") : statement->text(path);
        values.expires = Date::fromTimeIntervalSince1970(static_cast<double>(expires));
        values.secure = statement->integer(secure) != 0;
        values.httpOnly = statement->integer(httpOnly) != 0;
        if (const char* policy = sameSiteName(statement->integer(sameSite))) {
            values.sameSite = policy;
        }
        values.comment = comment;
        auto cookie = DAHTTPCookie::cookieWithValues(std::move(values));
        if (DAHTTPCookie::isValidCookie(cookie)) {
            result.push_back(std::move(cookie));
        }
    }
    // A step that stopped on an error is logged, while the cookies read before it are still
    // returned.
    if (statement->failed()) {
        logOpenFailure(database->lastError());
    }
    skipped.log(owner_.className, owner_.browserName);
    return result;
}

std::vector<DAChangeOutcome>
DASoupCookieStore::deleteCookies(const std::vector<DAHTTPCookie>& cookies) const {
    // Without a database path each cookie gets the same failure, one outcome per input cookie.
    if (!database_) {
        return std::vector<DAChangeOutcome>(cookies.size(),
                                            DAChangeOutcome::failed("The browser has no cookie database."));
    }
    // The index lives only for this call and is shared by every cookie; the reset callback empties
    // it so it is read again from the table.
    RowIndex index;
    return write(DACookieStoreWrite::Change::Remove)
        .perform(
            *database_, cookies, [](SQLiteDatabase& database) { return unusable(cookiesTable(database)); },
            {},
            [&index](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
                return deleteRows(database, index, cookie);
            },
            [&index] { index.forget(); });
}

std::vector<DAChangeOutcome> DASoupCookieStore::setCookies(const std::vector<DAHTTPCookie>& cookies) const {
    if (!database_) {
        return std::vector<DAChangeOutcome>(cookies.size(),
                                            DAChangeOutcome::failed("The browser has no cookie database."));
    }
    RowIndex index;
    // The check keeps the Table it built, so insertRow works with the columns read for this
    // write's database.
    std::optional<Table> table;
    const auto check = [&](SQLiteDatabase& database) -> std::optional<std::string> {
        table.emplace(cookiesTable(database));
        return unusable(*table);
    };
    return write(DACookieStoreWrite::Change::Insert)
        .perform(
            *database_, cookies, check, unstorable,
            [&](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
                return insertRow(database, *table, index, cookie);
            },
            [&index] { index.forget(); });
}

std::vector<DAChangeOutcome>
DASoupCookieStore::rewriteCookies(const std::vector<DAHTTPCookie>& cookies) const {
    if (!database_) {
        return std::vector<DAChangeOutcome>(cookies.size(),
                                            DAChangeOutcome::failed("The browser has no cookie database."));
    }
    // A rewrite changes no key: the rows read once stay valid for every batch.
    RowIndex index;
    std::optional<Table> table;
    const auto check = [&](SQLiteDatabase& database) -> std::optional<std::string> {
        table.emplace(cookiesTable(database));
        return unusable(*table);
    };
    return write(DACookieStoreWrite::Change::Rewrite)
        .perform(*database_, cookies, check, unstorable,
                 [&](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
                     return rewriteRows(database, *table, index, cookie);
                 });
}

std::vector<DAChangeOutcome>
DASoupCookieStore::deleteExactCookies(const std::vector<DAHTTPCookie>& cookies) const {
    if (!database_) {
        return std::vector<DAChangeOutcome>(cookies.size(),
                                            DAChangeOutcome::failed("The browser has no cookie database."));
    }
    // Matches on host, name and path in one statement with no index or id, removing every matching
    // row.
    return write(DACookieStoreWrite::Change::Remove)
        .perform(
            *database_, cookies, [](SQLiteDatabase& database) { return unusable(cookiesTable(database)); },
            {},
            [](SQLiteDatabase& database, const DAHTTPCookie& cookie) {
                const auto removed =
                    database.run("DELETE FROM moz_cookies WHERE host = ?1 AND name = ?2 AND path = ?3",
                                 {cookie.domain(), cookie.name(), cookie.path()});
                if (!removed) {
                    return Outcome::failed(database.lastError());
                }
                return *removed > 0 ? Outcome::changed() : Outcome::unchanged();
            });
}

} // namespace cookies
