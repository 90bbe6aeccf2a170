/*
 * Tests opening the application store. A fresh folder gets the current schema with all seven
 * tables, and a user_version 1 store is migrated with its rows kept. Files that cannot be opened
 * are refused with an error and a log line and are left byte for byte. A used store that is later
 * damaged is refused until recovery either restores the last good copy or starts afresh, and every
 * damaged file put aside is sealed under its own name. Two threads can write through separate list
 * managers at once.
 */
#include "DAApplicationStore.h"
#include "DACookieList.h"
#include "DADataKey.h"
#include "DAProgramStoreRecovery.h"
#include "SealedBlob.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

using namespace quillmoor;
using cookies::SQLiteDatabase;

namespace {

TEST(DAApplicationStore, FirstStartCreatesTheCurrentSchema) {
    qmtest::TempDir dir;
    const auto store = DAApplicationStore::open(dir.path() / "Quillmoor 2");
    ASSERT_NE(store, nullptr);
    // The folder passed in does not exist yet, and open still succeeds; the store's file lies
    // directly inside it.
    EXPECT_EQ(store->file(), dir.path() / "Quillmoor 2" / "Quillmoor.sqlite");
    auto db = store->connect();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->userVersion(), DAApplicationStore::kSchemaVersion);
    for (const char* table : {"CookieLists", "Trash", "CleaningStatistics", "SmartCleaningRules",
                              "SavedSearches", "CleaningSchedules", "Favicons"}) {
        // Streaming the table name makes a failure report which of the seven tables is missing.
        EXPECT_TRUE(db->hasTable(table)) << table;
    }
}

TEST(DAApplicationStore, AnOlderStoreIsMigratedAndKeepsItsRows) {
    qmtest::TempDir dir;
    {
        // A store as the first schema version wrote it, with a keeplisted domain.
        auto db = SQLiteDatabase::create(dir.path() / "Quillmoor.sqlite");
        // This schema has no CookieListsURL index, so the index found after opening can only come
        // from the migration. The one row keeplists example.com with status 1.
        ASSERT_TRUE(db->execute(
            "CREATE TABLE CookieLists (id INTEGER PRIMARY KEY, kCookieURL TEXT NOT NULL, kCookieStatus "
            "INTEGER NOT "
            "NULL, kUser INTEGER NOT NULL DEFAULT 1);"
            "CREATE TABLE Trash (id INTEGER PRIMARY KEY, kDomain TEXT NOT NULL, kDeletionDate REAL NOT NULL, "
            "kSourceTabItem BLOB);"
            "CREATE TABLE CleaningStatistics (id INTEGER PRIMARY KEY, kItem BLOB, kDeletionDate REAL NOT "
            "NULL, "
            "kCountry TEXT, kTracks INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE SmartCleaningRules (id INTEGER PRIMARY KEY, kName TEXT, kReadOnly INTEGER NOT NULL "
            "DEFAULT 0, kSmartCleaningRule BLOB);"
            "CREATE TABLE SavedSearches (id INTEGER PRIMARY KEY, kName TEXT, kReadOnly INTEGER NOT NULL "
            "DEFAULT 0, "
            "kSavedSearch BLOB);"
            "CREATE TABLE CleaningSchedules (id INTEGER PRIMARY KEY, kUUID TEXT NOT NULL, kSchedule BLOB, "
            "kLastRunDate REAL, kDisabled INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE Favicons (id INTEGER PRIMARY KEY, kURL TEXT NOT NULL, kImageData BLOB, "
            "kDownloadDate "
            "REAL);"
            "INSERT INTO CookieLists (kCookieURL, kCookieStatus, kUser) VALUES ('example.com', 1, 1);"
            "PRAGMA user_version = 1;"));
    }
    const auto store = DAApplicationStore::open(dir.path());
    ASSERT_NE(store, nullptr);
    auto db = store->connect();
    EXPECT_EQ(db->userVersion(), DAApplicationStore::kSchemaVersion);
    // Migrating must add the CookieListsURL index, so exactly one matching row is expected.
    const auto indexes =
        db->query("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'CookieListsURL'");
    ASSERT_TRUE(indexes.has_value());
    EXPECT_EQ(indexes->size(), 1u);
    // Status 1 read back through the list manager shows the row written before migration survived.
    EXPECT_EQ(DACookieList(store).statusForURL("example.com"), 1);
}

TEST(DAApplicationStore, AStoreThatCannotBeOpenedIsLeftUntouched) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"not a database",
         [](const std::filesystem::path& file) {
             std::ofstream(file) << "these bytes are the user's and no SQLite database at all";
         }},
        {"a newer schema",
         [](const std::filesystem::path& file) {
             auto db = SQLiteDatabase::create(file);
             // Marks the file with user_version 99 and adds a table the schema lacks; the test
             // treats this as a newer schema that open must refuse.
             db->execute("CREATE TABLE Future (x); PRAGMA user_version = 99;");
         }},
    };
    for (const auto& c : cases) {
        qmtest::TempDir dir;
        const auto file = dir.path() / "Quillmoor.sqlite";
        c.make(file);
        // Snapshot of the raw bytes, compared after the failed open to show nothing was written.
        const std::string before = qmtest::readFile(file);
        qmtest::LogCapture log;
        std::string error;
        // Refusal must come with both a null store and a non-empty error text.
        EXPECT_EQ(DAApplicationStore::open(dir.path(), &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(log.contains("Quillmoor has encountered an error:")) << c.what;
        EXPECT_TRUE(qmtest::readFile(file) == before) << c.what << ": the file was changed";
    }
}

// A store that was used and is now missing, empty or damaged is never
// replaced by an empty one (its lists would read as empty); the user goes
// back to the last good copy, or starts afresh, and the damaged file is kept.
TEST(DAApplicationStore, ADamagedStoreFailsClosedUntilTheUserDecides) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
        {"truncated to nothing",
         [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 0); }},
        {"overwritten after its first 4 KB",
         [](const std::filesystem::path& file) {
             // Opening with in|out keeps the existing bytes, so writing at 4096 overwrites the
             // tail rather than truncating the file.
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(4096);
             // The noise is file size minus 4096, so the file keeps its length; a 40960-byte file
             // gets 36864 bytes of noise. The 400 rows inserted below keep the file above 4096 so
             // this subtraction does not wrap.
             const std::string noise(std::filesystem::file_size(file) - 4096, '\x5a');
             out.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         }},
        {"its header overwritten",
         [](const std::filesystem::path& file) {
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             // Replaces the 16-byte header string that every SQLite file starts with.
             out.write("not a database!!", 16);
         }},
    };
    for (const auto& c : cases) {
        // Every kind of damage is tried with both recovery choices, each in a fresh temporary
        // folder, giving eight runs.
        for (const bool restore : {true, false}) {
            qmtest::TempDir dir;
            {
                // The store is opened inside its own scope, so it is closed before the file is
                // damaged.
                const auto store = DAApplicationStore::open(dir.path());
                ASSERT_NE(store, nullptr);
                DACookieList list(store);
                // Enough rows for pages beyond the first 4 KB.
                for (int i = 0; i < 400; ++i) {
                    // Rows site0.example to site399.example, all with status 1.
                    ASSERT_TRUE(list.insertURLIntoList("site" + std::to_string(i) + ".example", 1));
                }
            }
            // The next start keeps the copy of the sound store.
            ASSERT_NE(DAApplicationStore::open(dir.path()), nullptr);
            const auto file = dir.path() / DAApplicationStore::kFileName;
            // With the journal and shared-memory files removed, the main file is the only copy of
            // the store when it is damaged.
            for (const char* suffix : {"-wal", "-shm"}) {
                std::filesystem::remove(file.string() + suffix);
            }
            c.damage(file);

            qmtest::LogCapture log;
            DAApplicationStore::OpenProblem problem;
            EXPECT_EQ(DAApplicationStore::open(dir.path(), &problem), nullptr) << c.what;
            // The reason is printed only when the damaged flag is missing.
            EXPECT_TRUE(problem.damaged) << c.what << ": " << problem.reason;
            // Still refused on the next start: nothing was made in its place.
            EXPECT_EQ(DAApplicationStore::open(dir.path(), &problem), nullptr) << c.what;

            DAProgramStoreRecovery recovery(dir.path());
            // The copy kept by the second open is what makes a last good copy available here.
            ASSERT_TRUE(recovery.lastGoodCopyDate().has_value()) << c.what;
            std::string error;
            ASSERT_TRUE(restore ? recovery.restoreLastGoodCopy(&error) : recovery.startAfresh(&error))
                << c.what << ": " << error;
            const auto store = DAApplicationStore::open(dir.path());
            ASSERT_NE(store, nullptr) << c.what;
            // site399.example reads as status 1 after a restore and as 0 after a fresh start,
            // which holds none of the earlier rows.
            EXPECT_EQ(DACookieList(store).statusForURL("site399.example"), restore ? 1 : 0) << c.what;
            // A kept damaged file is checked only when recovery reports one.
            if (recovery.keptDamagedStore()) {
                EXPECT_TRUE(std::filesystem::exists(*recovery.keptDamagedStore())) << c.what;
            }
        }
    }
    // A folder never used gets a new store.
    qmtest::TempDir fresh;
    // Unlike a used store that has gone missing, an empty folder is opened normally.
    EXPECT_NE(DAApplicationStore::open(fresh.path()), nullptr);
}

// Recoveries run one after the other (within the same second) keep every
// damaged file they put aside, each under a name of its own.
TEST(DAProgramStoreRecovery, EveryDamagedStoreIsKeptUnderItsOwnName) {
    qmtest::TempDir dir;
    std::vector<std::filesystem::path> kept;
    // Each round writes a main file and a -wal file with the same contents, starts afresh, and
    // records where the damaged store was put aside.
    for (const char* contents : {"first damaged store", "second damaged store", "third damaged store"}) {
        std::ofstream(dir.path() / DAApplicationStore::kFileName) << contents;
        std::ofstream(dir.path() / (std::string(DAApplicationStore::kFileName) + "-wal")) << contents;
        DAProgramStoreRecovery recovery(dir.path());
        std::string error;
        ASSERT_TRUE(recovery.startAfresh(&error)) << error;
        ASSERT_TRUE(recovery.keptDamagedStore());
        kept.push_back(*recovery.keptDamagedStore());
        // The main file is removed so that the next round writes its own damaged contents into a
        // new file.
        std::filesystem::remove(dir.path() / DAApplicationStore::kFileName);
    }
    ASSERT_EQ(kept.size(), 3u);
    // Checking all three pairs shows that none of the rounds reused another's name.
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_NE(kept[1], kept[2]);
    EXPECT_NE(kept[0], kept[2]);
    // Each is sealed whole with the data key.
    const auto unsealed = [&](const std::filesystem::path& file) {
        const auto bytes = qmtest::readFile(file);
        DADataKey key(dir.path());
        const auto opened =
            key.open(DADataKey::kSetAsideStorePurpose, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        // The bytes on disk must carry the sealed format, not the plain contents.
        EXPECT_TRUE(cookies::SealedBlob::isSealed(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
        return opened ? std::string(opened->begin(), opened->end()) : key.problem();
    };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string want[] = {"first damaged store", "second damaged store", "third damaged store"};
        EXPECT_EQ(unsealed(kept[i]), want[i]);
        // The -wal file set aside next to each kept store must unseal to the same round's
        // contents.
        EXPECT_EQ(unsealed(kept[i].string() + "-wal"), want[i]) << "its journal went with it";
    }
}

TEST(DAApplicationStore, ManagersOnTwoThreadsWriteAtOnce) {
    qmtest::TempDir dir;
    const auto store = DAApplicationStore::open(dir.path());
    ASSERT_NE(store, nullptr);
    // Each thread writes kEach rows, so each list should end with exactly 25 entries.
    constexpr int kEach = 25;
    auto writer = [&](const std::string& prefix, int status) {
        for (int i = 0; i < kEach; ++i) {
            // A new manager is made on every iteration, all sharing the one store from both
            // threads.
            DACookieList list(store);
            EXPECT_TRUE(list.insertURLIntoList(prefix + std::to_string(i) + ".com", status))
                << list.error()->localizedDescription();
        }
    };
    // One thread keeplists with status 1 while the other blocks with status -1.
    std::thread a(writer, "keep", 1);
    std::thread b(writer, "block", -1);
    a.join();
    b.join();
    DACookieList reader(store);
    // Any write lost to the concurrent writes would leave a list short of 25.
    EXPECT_EQ(reader.urlsForListStatus(1).size(), static_cast<std::size_t>(kEach));
    EXPECT_EQ(reader.urlsForListStatus(-1).size(), static_cast<std::size_t>(kEach));
}

} // namespace
