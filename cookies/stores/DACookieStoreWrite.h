#pragma once

#include "SQLiteDatabase.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cookies {

// One change to a browser's SQLite cookie database, made the way every store
// module writes: open the file for writing, make sure the store can take the
// change, run the change's statements in one transaction and commit. Every
// failure after the file is open rolls the transaction back and logs one line,
//
//   [<class>] Failed to remove cookie "<name>" from database. <reason>
//   [<class>] Failed to insert cookie "<name>" into database. <reason>
//
// with the database's error message (or the check's reason). A file that
// cannot be opened is handed to the store, which logs it as it logs a read
// that cannot open the file. Nothing is retried or reported to the caller.
class DACookieStoreWrite {
  public:
    enum class Change { Remove, Insert };

    // How the statements of a change ended.
    class Outcome {
      public:
        // Commit what the statements did.
        static Outcome done() { return Outcome(Kind::Done, {}); }
        // There is nothing to change (the store already holds the cookie):
        // roll back without a message.
        static Outcome unchanged() { return Outcome(Kind::Unchanged, {}); }
        // Roll back and log the reason.
        static Outcome failed(std::string reason) { return Outcome(Kind::Failed, std::move(reason)); }

      private:
        friend class DACookieStoreWrite;
        enum class Kind { Done, Unchanged, Failed };
        Outcome(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
        Kind kind_;
        std::string reason_;
    };

    // Opens the database for writing; nothing, with the reason in `error`,
    // when it cannot.
    using Opener =
        std::function<std::unique_ptr<SQLiteDatabase>(const std::filesystem::path& path, std::string* error)>;
    // Told why the database could not be opened.
    using OpenFailure = std::function<void(const std::string& reason)>;
    // Looks at the open database before the transaction begins (the schema,
    // and whether the cookie fits it): the reason the change cannot be made,
    // if it cannot.
    using Check = std::function<std::optional<std::string>(SQLiteDatabase& database)>;
    // Runs the change's statements inside the transaction.
    using Statements = std::function<Outcome(SQLiteDatabase& database)>;

    // `className` and `cookieName` are named in the failure line; without an
    // opener the file is opened read-write with SQLite's usual busy timeout.
    DACookieStoreWrite(std::string className, Change change, std::string cookieName, OpenFailure openFailure,
                       Opener opener = {});

    // Makes the change on the database file: open, check, begin, run the
    // statements, commit. The database is closed again when it returns.
    void perform(const std::filesystem::path& database, const Check& check,
                 const Statements& statements) const;

    // The line a failure logs.
    std::string failureLine(const std::string& reason) const;

  private:
    std::string className_;
    Change change_;
    std::string cookieName_;
    OpenFailure openFailure_;
    Opener opener_;
};

} // namespace cookies
