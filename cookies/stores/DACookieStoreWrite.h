#pragma once

#include "DAChangeOutcome.h"
#include "DAHTTPCookie.h"
#include "SQLiteDatabase.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// Changes to a browser's SQLite cookie database, made the way every store
// module writes: open the file for writing once, make sure the store can take
// the changes, then run each cookie's statements in batches, one transaction
// per batch, committed (and durable) at the end of the batch. A row that
// fails rolls its whole batch back: every cookie of that batch stays in (or
// out of) the store and is answered as failed. Each failure logs one line,
//
//   [<class>] Failed to remove cookie "<name>" from database. <reason>
//   [<class>] Failed to insert cookie "<name>" into database. <reason>
//   [<class>] Failed to rewrite cookie "<name>" in database. <reason>
//
// with the database's error message (or the check's reason). A failure of
// the store itself (busy past SQLite's bounded wait, read-only, full, damaged
// — anything not caused by one cookie) fails the rest of the store whole
// with one line naming the file, instead of one line per cookie: what
// earlier batches committed stays changed and is answered so. A file that
// cannot be opened is handed to the store, which logs it as it logs a read
// that cannot open the file.
//
// Within a BusyScope (one command), a store found busy is waited for once:
// every later write to that file in the scope fails at once, without another
// wait and without another line.
class DACookieStoreWrite {
  public:
    enum class Change { Remove, Insert, Rewrite };
    using Outcome = DAChangeOutcome;

    // How many cookies one transaction removes or inserts at most.
    static constexpr std::size_t kBatchSize = 500;
    // How many one transaction rewrites at most: a rewrite of a row in
    // place is quick, and a cap of every cookie would otherwise spend its
    // time waiting for the disk at each commit.
    static constexpr std::size_t kRewriteBatchSize = 2000;
    // How long a write waits for a store another connection holds, once.
    static constexpr int kBusyTimeoutMilliseconds = 5000;

    // Opens the database for writing; nothing, with the reason in `error`
    // and SQLite's result code in `errorCode`, when it cannot.
    using Opener = std::function<std::unique_ptr<SQLiteDatabase>(const std::filesystem::path& path,
                                                                 std::string* error, int* errorCode)>;

    // While one lives (a command of the program, a change made in the
    // window), a store whose lock another process held past the bounded wait
    // is remembered by its file, and every later write to it fails at once
    // with the same reason. Scopes nest; the outermost one forgets.
    class BusyScope {
      public:
        BusyScope();
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
    };
    // Why the store was found busy in the current scope, if it was.
    static std::optional<std::string> busyReason(const std::filesystem::path& database);
    // After a failed open of the store (a read's too): when SQLite's code
    // says another connection held it, the scope remembers it, and its
    // writes, like its reads, fail from then on without waiting again.
    static void noteOpenFailure(const std::filesystem::path& database, const std::string& error, int code);
    // Told why the database could not be opened.
    using OpenFailure = std::function<void(const std::string& reason)>;
    // Looks at the open database before any transaction begins (the schema):
    // the reason no change can be made, if none can.
    using Check = std::function<std::optional<std::string>(SQLiteDatabase& database)>;
    // Why one cookie cannot be written, if it cannot (it is then left out,
    // and its batch goes on).
    using CookieCheck = std::function<std::optional<std::string>(const DAHTTPCookie& cookie)>;
    // Runs one cookie's statements inside the batch's transaction. Unchanged
    // means there was nothing to do (what the statements did is undone);
    // failed rolls the whole batch back.
    using Statements = std::function<Outcome(SQLiteDatabase& database, const DAHTTPCookie& cookie)>;
    // Told when a batch's transaction has begun (what the statements keep
    // of the database is valid within one transaction only).
    using BatchStart = std::function<void()>;

    // `className` is named in the failure lines; without an opener the file
    // is opened read-write with SQLite's usual busy timeout.
    DACookieStoreWrite(std::string className, Change change, OpenFailure openFailure, Opener opener = {});

    // Makes the changes on the database file and answers one outcome per
    // cookie, in order. The database is closed again when it returns.
    std::vector<Outcome> perform(const std::filesystem::path& database,
                                 const std::vector<DAHTTPCookie>& cookies, const Check& check,
                                 const CookieCheck& cookieCheck, const Statements& statements,
                                 const BatchStart& batchStart = {}) const;

    // The line a failure of the named cookie logs.
    std::string failureLine(const std::string& cookieName, const std::string& reason) const;

    // Logs that a browser's cookie database could not be opened (or read),
    // "[<class>] Failed to open <browser>'s cookie database. <reason>". It is
    // said even without --verbose: that store's cookies are missing from
    // what the command read, or could not be changed.
    static void logOpenFailure(const std::string& className, const std::string& browserName,
                               const std::string& reason);

  private:
    // Why the store itself failed, and whether it was busy.
    struct StoreFailure {
        std::string reason;
        bool busy = false;
    };
    // Runs one batch in a transaction, filling in the outcomes of its cookies.
    // Answers the reason when the store itself failed (the batch's cookies
    // are left without an outcome then).
    std::optional<StoreFailure> performBatch(SQLiteDatabase& database,
                                             const std::vector<DAHTTPCookie>& cookies,
                                             const std::vector<std::size_t>& batch,
                                             const Statements& statements, const BatchStart& batchStart,
                                             std::vector<std::optional<Outcome>>& outcomes) const;
    // Whether an SQLite result code says the store, not a cookie, failed.
    static bool isStoreFailure(int code);
    // The reason that names the file of a store that failed as a whole.
    static std::string storeFailureReason(const std::filesystem::path& path, const std::string& error);
    // Whether it says another connection holds the store.
    static bool isBusy(int code);
    // Remembers, in the current scope (if any), why the store was busy.
    static void rememberBusy(const std::filesystem::path& database, const std::string& reason);
    std::vector<Outcome> failAll(const std::vector<DAHTTPCookie>& cookies, const std::string& reason) const;

    std::string className_;
    Change change_;
    OpenFailure openFailure_;
    Opener opener_;
};

} // namespace cookies
