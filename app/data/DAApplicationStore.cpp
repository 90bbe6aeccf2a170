#include "DAApplicationStore.h"

#include "DACleaningStatisticsManager.h"
#include "DACookieTrash.h"
#include "DAProgramStoreRecovery.h"
#include "FileSystem.h"
#include "Log.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <vector>

namespace quillmoor {
namespace {

using cookies::SQLiteDatabase;

// A migration step: its SQL, then what code changes in the rows.
struct MigrationStep {
    const char* sql;
    bool (*rows)(SQLiteDatabase& database, std::string* error) = nullptr;
};

// The migration steps, indexed by the version they lead to.
const std::vector<MigrationStep>& migrationSteps() {
    static const std::vector<MigrationStep> steps = {
        // 0 -> 1: the entities.
        {"CREATE TABLE CookieLists (id INTEGER PRIMARY KEY, kCookieURL TEXT NOT NULL, "
         "kCookieStatus INTEGER NOT NULL, kUser INTEGER NOT NULL DEFAULT 1);"
         "CREATE TABLE Trash (id INTEGER PRIMARY KEY, kDomain TEXT NOT NULL, kDeletionDate REAL NOT NULL, "
         "kSourceTabItem BLOB);"
         "CREATE TABLE CleaningStatistics (id INTEGER PRIMARY KEY, kItem BLOB, kDeletionDate REAL NOT NULL, "
         "kCountry TEXT, kTracks INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE SmartCleaningRules (id INTEGER PRIMARY KEY, kName TEXT, kReadOnly INTEGER NOT NULL "
         "DEFAULT 0, "
         "kSmartCleaningRule BLOB);"
         "CREATE TABLE SavedSearches (id INTEGER PRIMARY KEY, kName TEXT, kReadOnly INTEGER NOT NULL DEFAULT "
         "0, "
         "kSavedSearch BLOB);"
         "CREATE TABLE CleaningSchedules (id INTEGER PRIMARY KEY, kUUID TEXT NOT NULL, kSchedule BLOB, "
         "kLastRunDate REAL, kDisabled INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE Favicons (id INTEGER PRIMARY KEY, kURL TEXT NOT NULL, kImageData BLOB, kDownloadDate "
         "REAL);"},
        // 1 -> 2: indexes for the look-ups every screen makes.
        {"CREATE INDEX CookieListsURL ON CookieLists (kCookieURL);"
         "CREATE INDEX TrashDomain ON Trash (kDomain);"
         "CREATE INDEX CleaningStatisticsDate ON CleaningStatistics (kDeletionDate);"
         "CREATE INDEX FaviconsURL ON Favicons (kURL);"
         "CREATE UNIQUE INDEX CleaningSchedulesUUID ON CleaningSchedules (kUUID);"},
        // 2 -> 3: the statistics keep no cookie value (earlier versions kept them).
        {"", &DACleaningStatisticsManager::dropKeptValues},
    };
    return steps;
}

struct SharedStore {
    std::mutex mutex;
    std::shared_ptr<DAApplicationStore> store;
};

SharedStore& sharedStore() {
    static SharedStore s;
    return s;
}

void configure(SQLiteDatabase& database) {
    // Readers never wait for writers; a commit reaches the disk before it returns.
    database.execute("PRAGMA journal_mode = WAL");
    database.execute("PRAGMA synchronous = FULL");
    database.execute("PRAGMA foreign_keys = ON");
}

} // namespace

bool DAApplicationStore::migrate(SQLiteDatabase& database, std::string* error) {
    const std::int64_t version = database.userVersion();
    if (version > kSchemaVersion) {
        if (error != nullptr) {
            *error =
                fmt::format("The store was written by a newer version of Quillmoor (schema {}, this version "
                            "reads up to {}).",
                            version, kSchemaVersion);
        }
        return false;
    }
    for (std::int64_t step = version; step < kSchemaVersion; ++step) {
        if (!database.begin()) {
            if (error != nullptr) {
                *error = database.lastError();
            }
            return false;
        }
        const auto& migration = migrationSteps()[static_cast<std::size_t>(step)];
        std::string rowsError;
        const bool done = (*migration.sql == '\0' || database.execute(migration.sql)) &&
                          (migration.rows == nullptr || migration.rows(database, &rowsError)) &&
                          database.execute(fmt::format("PRAGMA user_version = {}", step + 1)) &&
                          database.commit();
        if (!done) {
            if (error != nullptr) {
                *error = fmt::format("Migrating the store to schema {} failed: {}", step + 1,
                                     rowsError.empty() ? database.lastError() : rowsError);
            }
            database.rollback();
            return false;
        }
    }
    return true;
}

bool DAApplicationStore::wasUsedBefore(const std::filesystem::path& supportDirectory) {
    std::error_code ec;
    for (const char* name : {kLastGoodFileName, "Last Change.plist", "Store Backups"}) {
        if (std::filesystem::exists(supportDirectory / name, ec)) {
            return true;
        }
    }
    return false;
}

namespace {

// The tables that hold what the user keeps: lists, trash, statistics, rules,
// searches and schedules.
constexpr const char* kUserTables[] = {"CookieLists",        "Trash",         "CleaningStatistics",
                                       "SmartCleaningRules", "SavedSearches", "CleaningSchedules"};

// Whether the store holds any row of the user's; nothing when it cannot be read.
std::optional<bool> holdsUserData(SQLiteDatabase& database) {
    for (const char* table : kUserTables) {
        if (!database.hasTable(table)) {
            continue;
        }
        const auto rows = database.query(fmt::format("SELECT 1 FROM {} LIMIT 1", table));
        if (!rows) {
            return std::nullopt;
        }
        if (!rows->empty()) {
            return true;
        }
    }
    return false;
}

// Whether the last good copy held any of the user's data.
bool lastGoodCopyHeldUserData(const std::filesystem::path& copy) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(copy, ec))) {
        return false;
    }
    auto database = SQLiteDatabase::open(copy, SQLiteDatabase::Mode::ReadOnly, nullptr, 1000);
    return database && holdsUserData(*database).value_or(false);
}

} // namespace

std::optional<std::string> DAApplicationStore::damage(SQLiteDatabase& database,
                                                      const std::filesystem::path& folder, bool emptyMayBe) {
    const auto check = database.quickCheck();
    if (check != "ok") {
        return fmt::format("SQLite's check of the store failed: {}", check);
    }
    // A store with a schema version has every table of it.
    if (database.userVersion() >= 1) {
        for (const char* table :
             {"CookieLists", "Trash", "CleaningStatistics", "SmartCleaningRules", "SavedSearches"}) {
            if (!database.hasTable(table)) {
                return fmt::format("The store has lost its table \"{}\".", table);
            }
        }
    }
    // A store emptied behind the program's back (replaced by a new one) is
    // no store of no lists: cleaning would remove what the lists protected.
    // The user decides whether it stays empty (recover --start-afresh).
    if (!emptyMayBe && !holdsUserData(database).value_or(true) &&
        lastGoodCopyHeldUserData(folder / kLastGoodFileName)) {
        return fmt::format(
            "The store \"{}\" holds no lists, trash, statistics, rules, searches or schedules, "
            "though its last good copy did.",
            (folder / kFileName).string());
    }
    return std::nullopt;
}

void DAApplicationStore::keepLastGoodCopy(SQLiteDatabase& database, const std::filesystem::path& folder) {
    // Written beside under a temporary name and renamed when whole, so a
    // failed copy never replaces the last good one.
    const auto copy = folder / kLastGoodFileName;
    const auto partial = folder / (std::string(kLastGoodFileName) + ".partial");
    std::string reason;
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    if (cookies::FileSystem::createPrivateFile(partial) && database.backupTo(partial, &reason)) {
        std::filesystem::rename(partial, copy, ec);
        if (!ec) {
            return;
        }
        reason = ec.message();
    }
    std::filesystem::remove(partial, ec);
    cookies::Log::line(
        fmt::format("[DAApplicationStore] The last good copy of the store could not be kept: {}", reason));
}

std::shared_ptr<DAApplicationStore> DAApplicationStore::open(const std::filesystem::path& supportDirectory,
                                                             std::string* error) {
    OpenProblem problem;
    auto store = open(supportDirectory, &problem);
    if (!store && error != nullptr) {
        *error = problem.reason;
    }
    return store;
}

std::shared_ptr<DAApplicationStore> DAApplicationStore::open(const std::filesystem::path& supportDirectory,
                                                             OpenProblem* problem, bool startAfresh) {
    const auto file = supportDirectory / kFileName;
    std::string reason;
    bool damaged = false;
    std::error_code ec;
    // The store holds cookie values: the folder and the file are the owner's
    // only, and SQLite gives its -wal, -shm and -journal files the
    // permissions of the database file. Files of an older run are tightened.
    cookies::FileSystem::makePrivateDirectory(supportDirectory);
    std::string linked;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        // SQLite would read and write through a link at any of these places.
        if (std::filesystem::is_symlink(file.string() + suffix, ec)) {
            if (linked.empty()) {
                linked =
                    fmt::format("\"{}{}\" is a symbolic link; the store is opened only as a file of its own.",
                                file.string(), suffix);
            }
            continue;
        }
        cookies::FileSystem::tightenPrivateTree(file.string() + suffix);
    }
    const bool exists = std::filesystem::exists(file, ec);
    const bool empty = exists && std::filesystem::file_size(file, ec) == 0 && !ec;
    std::unique_ptr<SQLiteDatabase> database;
    if (!linked.empty()) {
        reason = linked;
    } else if ((!exists || empty) && !startAfresh && wasUsedBefore(supportDirectory)) {
        // SQLite would take an empty file for a new database.
        damaged = true;
        reason = fmt::format("The store \"{}\" is {}, though Quillmoor kept its data in this folder before.",
                             file.string(), exists ? "empty" : "missing");
    } else if (exists) {
        int code = 0;
        database = SQLiteDatabase::open(file, SQLiteDatabase::Mode::ReadWrite, &reason, 5000, &code);
        damaged = !database && (code == SQLITE_NOTADB || code == SQLITE_CORRUPT);
    } else if (cookies::FileSystem::createPrivateFile(file)) {
        database = SQLiteDatabase::create(file, &reason);
    } else {
        reason = fmt::format("The store file \"{}\" cannot be made.", file.string());
    }
    if (database) {
        if (auto found = damage(*database, supportDirectory, startAfresh)) {
            reason = *found;
            damaged = true;
            database.reset();
        }
    }
    // Nothing is written to a store this version cannot read: the schema version
    // is checked before the journal mode or anything else is changed.
    if (database && database->userVersion() > kSchemaVersion) {
        reason = fmt::format("The store was written by a newer version of Quillmoor (schema {}, this version "
                             "reads up to {}).",
                             database->userVersion(), kSchemaVersion);
        database.reset();
    }
    if (database) {
        configure(*database);
        // A migration may have dropped values from rows: the pages that held them go too.
        const bool migrated = database->userVersion() < kSchemaVersion;
        if (migrate(*database, &reason)) {
            // Trash entries an earlier version kept unsealed are sealed
            // before the file is compacted (which drops the pages that held
            // them) and copied to the last good copy.
            std::string unsealed;
            const auto sealed = DACookieTrash::sealPlainEntries(*database, supportDirectory, &unsealed);
            if (!sealed) {
                cookies::Log::line(fmt::format(
                    "[DAApplicationStore] The trash entries of an earlier version stay unsealed: {}",
                    unsealed));
            }
            database->execute("VACUUM");
            if (sealed.value_or(0) > 0 || migrated) {
                // The write-ahead log held the pages as they were before.
                database->execute("PRAGMA wal_checkpoint(TRUNCATE)");
            }
            keepLastGoodCopy(*database, supportDirectory);
            DAProgramStoreRecovery(supportDirectory).sealSetAsideStores();
            return std::shared_ptr<DAApplicationStore>(new DAApplicationStore(file));
        }
    }
    cookies::Log::error("NSPersistentStoreCoordinator", reason, "NSCocoaErrorDomain", 134100);
    if (problem != nullptr) {
        problem->reason = reason;
        problem->damaged = damaged;
    }
    return nullptr;
}

std::shared_ptr<DAApplicationStore> DAApplicationStore::shared() {
    auto& s = sharedStore();
    std::lock_guard lock(s.mutex);
    return s.store;
}

void DAApplicationStore::setShared(std::shared_ptr<DAApplicationStore> store) {
    auto& s = sharedStore();
    std::lock_guard lock(s.mutex);
    s.store = std::move(store);
}

std::unique_ptr<SQLiteDatabase> DAApplicationStore::connect() const {
    auto database = SQLiteDatabase::open(file_, SQLiteDatabase::Mode::ReadWrite, nullptr, 10000);
    if (database) {
        configure(*database);
    }
    return database;
}

} // namespace quillmoor
