/*
 * Tests that cookie values put into the trash are sealed wherever they rest on disk: the store,
 * its write-ahead log, the last good copy, and stores set aside as damaged. Each test works in its
 * own temporary folder and searches every file there for one distinctive cookie value, so any
 * plain copy shows up by file name. Sealed data is opened again through the data key kept beside
 * the store. The tests also cover an earlier version's unsealed trash, a key kept in a keyring
 * that cannot be reached, an altered sealed row, and pruning of old damaged stores by file time.
 */
#include "DAApplicationStore.h"
#include "DACookieTrash.h"
#include "DADataKey.h"
#include "DAProgramStoreRecovery.h"
#include "KeyedArchiver.h"
#include "SealedBlob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace quillmoor;
using cookies::DAHTTPCookie;
namespace fs = std::filesystem;

namespace {

// A cookie value no other byte of the program's files holds.
constexpr const char* kValue = "Zq7-DISTINCTIVE-cookie-value-9k2";

// A group of one cookie for the domain with browser ID 3, holding the distinctive value unless
// another is given.
DASourceTabItem group(const std::string& domain, const std::string& name, const std::string& value = kValue) {
    return *DASourceTabItem::initWithDomain(
        domain, {*DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, value, 3, false)});
}

// Reads the whole file as text and searches it for the value.
bool holdsValue(const fs::path& file) {
    return qmtest::readFile(file).find(kValue) != std::string::npos;
}

// The files of the data folder that hold the value, by name.
std::vector<std::string> filesHoldingTheValue(const fs::path& folder) {
    std::vector<std::string> found;
    // Walks subfolders too, and reads only regular files.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && holdsValue(entry.path())) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

std::vector<std::uint8_t> rawTrashRow(const std::shared_ptr<DAApplicationStore>& store) {
    auto connection = store->connect();
    // The oldest trash row by id; a failed query or no rows gives empty bytes.
    const auto rows = connection->query("SELECT kSourceTabItem FROM Trash ORDER BY id LIMIT 1");
    if (!rows || rows->empty()) {
        return {};
    }
    return std::get<std::vector<std::uint8_t>>(rows->front()[0]);
}

} // namespace

TEST(SealedAtRest, TrashEntriesAreSealedInTheStoreItsLogAndItsLastGoodCopy) {
    qmtest::TempDir dir;
    auto store = DAApplicationStore::open(dir.path());
    ASSERT_TRUE(store);
    {
        DACookieTrash trash(store);
        // Writing the group must seal its row at once; on failure, the problem text says why.
        ASSERT_TRUE(trash.trashObjects({group("example.com", "SID")})) << trash.problem();
        EXPECT_TRUE(cookies::SealedBlob::isSealed(rawTrashRow(store)));
        // The write-ahead log, still open, holds no value either.
        EXPECT_EQ(filesHoldingTheValue(dir.path()), std::vector<std::string>{});
    }
    // The next start copies the store to its last good copy.
    store = DAApplicationStore::open(dir.path());
    ASSERT_TRUE(store);
    ASSERT_TRUE(fs::exists(dir.path() / DAApplicationStore::kLastGoodFileName));
    EXPECT_EQ(filesHoldingTheValue(dir.path()), std::vector<std::string>{});
    DACookieTrash trash(store);
    // Reading opens each sealed row with the data key, and the value comes back whole.
    const auto contents = trash.readContents();
    ASSERT_TRUE(contents) << trash.problem();
    ASSERT_EQ(contents->size(), 1u);
    EXPECT_EQ(contents->front().cookies().front().value(), kValue);
    // Restoring by domain also returns the cookie with its value opened.
    const auto restored = trash.restoreObjectWithDomain("example.com");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->cookies().front().value(), kValue);
}

// An earlier version's trash and last good copy held the values in the
// clear: the first start with the key seals both, and the trash reads back.
TEST(SealedAtRest, AnEarlierVersionsTrashIsSealedOnTheFirstStart) {
    qmtest::TempDir dir;
    {
        auto store = DAApplicationStore::open(dir.path());
        ASSERT_TRUE(store);
        auto connection = store->connect();
        for (const char* domain : {"example.com", "other.org"}) {
            // The rows go in through SQL as plain archives, so nothing seals them.
            ASSERT_TRUE(connection->run(
                "INSERT INTO Trash (kDomain, kDeletionDate, kSourceTabItem) VALUES (?1, 0, ?2)",
                {std::string(domain),
                 cookies::KeyedArchiver::archivedDataWithRootObject(group(domain, "SID"))}));
        }
        // The copy made at open is removed first, so the backup writes a last good copy that holds
        // the plain rows.
        fs::remove(dir.path() / DAApplicationStore::kLastGoodFileName);
        ASSERT_TRUE(connection->backupTo(dir.path() / DAApplicationStore::kLastGoodFileName));
    }
    // Before this start, plain values are on disk and no key file exists yet.
    ASSERT_FALSE(filesHoldingTheValue(dir.path()).empty());
    ASSERT_FALSE(fs::exists(dir.path() / DADataKey::kFileName));

    const qmtest::LogCapture log;
    auto store = DAApplicationStore::open(dir.path());
    ASSERT_TRUE(store);
    // The log reports the count of rows sealed, which is both inserted ones.
    EXPECT_TRUE(log.contains("2 trash entries were sealed"));
    EXPECT_TRUE(cookies::SealedBlob::isSealed(rawTrashRow(store)));
    EXPECT_EQ(filesHoldingTheValue(dir.path()), std::vector<std::string>{});
    DACookieTrash trash(store);
    const auto contents = trash.readContents();
    ASSERT_TRUE(contents) << trash.problem();
    ASSERT_EQ(contents->size(), 2u);
    // Rows come back in insertion order, with other.org second.
    EXPECT_EQ(contents->at(1).domain(), "other.org");
    EXPECT_EQ(contents->at(1).cookies().front().value(), kValue);
}

// The key is in the keyring, which cannot be reached: the trash is neither
// read as empty nor written in the clear, and stays as it was.
TEST(SealedAtRest, WithTheKeyringAwayTheTrashIsNeitherReadNorWritten) {
    qmtest::TempDir dir;
    auto store = DAApplicationStore::open(dir.path());
    ASSERT_TRUE(store);
    ASSERT_TRUE(DACookieTrash(store).trashObjects({group("example.com", "SID")}));
    // As a run with the keyring would have left it: the key elsewhere, a marker here.
    const auto row = rawTrashRow(store);
    fs::remove(dir.path() / DADataKey::kFileName);
    // The key file now holds only a marker that names the keyring, and the keyring cannot be
    // reached here, so no key is available.
    dir.write(DADataKey::kFileName, "Quillmoor data key\nkeyring\n");

    DACookieTrash trash(store);
    // Reading reports a failure instead of an empty trash.
    EXPECT_FALSE(trash.readContents());
    EXPECT_NE(trash.problem().find(DADataKey::kKeyringUnreachable), std::string::npos) << trash.problem();
    // Adding is refused too instead of writing the group unsealed, and the problem says the trash
    // cannot be read.
    EXPECT_FALSE(trash.trashObjects({group("other.org", "SID")}));
    EXPECT_EQ(trash.problem(),
              std::string("The trash cannot be read: ") + DADataKey::kKeyringUnreachable + ".");
    // Counting rows needs no key, and it still sees the one entry.
    EXPECT_EQ(trash.numberOfTrashedObjects(), 1u);
    EXPECT_EQ(rawTrashRow(store), row);
    EXPECT_FALSE(trash.newestObjectWithDomain("example.com"));
    EXPECT_FALSE(trash.problem().empty());
}

// A sealed entry altered on disk does not open: it is not taken for an
// empty group, and a newer group of its domain does not replace it unread.
TEST(SealedAtRest, AnAlteredEntryIsNotReadAsEmptyNorReplaced) {
    qmtest::TempDir dir;
    auto store = DAApplicationStore::open(dir.path());
    ASSERT_TRUE(store);
    ASSERT_TRUE(DACookieTrash(store).trashObjects({group("example.com", "SID")}));
    auto row = rawTrashRow(store);
    // One bit is flipped in the middle of the sealed bytes, and the row is written back with SQL.
    row[row.size() / 2] ^= 0x01;
    ASSERT_TRUE(store->connect()->run("UPDATE Trash SET kSourceTabItem = ?1", {row}));

    // A delegate that lets any newer group replace an older one of the same domain.
    struct Replacing : DACookieTrashDelegate {
        bool shouldItemBeReplacedWithItem(DACookieTrash&, const DASourceTabItem&,
                                          const DASourceTabItem&) override {
            return true;
        }
    } replacing;
    DACookieTrash trash(store);
    trash.setDelegate(&replacing);
    // The altered row does not open, so reading fails, nothing is listed and an error is kept.
    EXPECT_FALSE(trash.readContents());
    EXPECT_NE(trash.problem().find("does not open"), std::string::npos) << trash.problem();
    EXPECT_TRUE(trash.trashContents().empty());
    EXPECT_TRUE(trash.error().has_value());
    // Even though the delegate agrees, the unreadable entry is not replaced, so the count and the
    // stored bytes stay the same.
    EXPECT_FALSE(trash.trashObjects({group("example.com", "newer")}));
    EXPECT_EQ(trash.numberOfTrashedObjects(), 1u);
    EXPECT_EQ(rawTrashRow(store), row);
}

namespace {

using Clock = fs::file_time_type::clock;

// Writes the file and moves its modification time back by age, the time that pruning measures.
fs::path setAside(qmtest::TempDir& dir, const std::string& name, const std::string& contents,
                  std::chrono::hours age) {
    const auto file = dir.write(name, contents);
    fs::last_write_time(file, Clock::now() - age);
    return file;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // Lists only the top level, with names sorted so the comparison does not depend on directory
    // order.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr std::chrono::hours kDay(24);

} // namespace

TEST(SealedAtRest, DamagedStoresOlderThanAMonthArePrunedKeepingTheNewestThree) {
    // Each case gives the ages in days of the damaged stores written, and the ages expected to
    // remain.
    const struct {
        const char* what;
        std::vector<int> ages; // days, one damaged store each
        std::vector<int> kept;
    } cases[] = {
        {"all younger than a month", {1, 5, 10, 20, 29}, {1, 5, 10, 20, 29}},
        {"old ones beyond the newest three", {1, 40, 50, 60, 70}, {1, 40, 50}},
        {"the newest three kept however old", {40, 50, 60, 70}, {40, 50, 60}},
        {"three or fewer", {100, 200}, {100, 200}},
        {"an old one between young ones", {1, 2, 45, 3}, {1, 2, 3}},
    };
    // The cases show the rule: the newest three by file time always stay, and of the rest only
    // those under 30 days stay. In 1, 2, 45, 3 the 45-day store is the fourth newest and older
    // than a month, so it goes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir dir;
        for (const int age : c.ages) {
            // The age is only a name suffix, and names sort differently from ages, so pruning has
            // to go by file time.
            const auto name = std::string(DAApplicationStore::kFileName) + ".damaged-" + std::to_string(age);
            // Each damaged store has a -wal file of the same age, which is removed or kept along
            // with it.
            setAside(dir, name + "-wal", "journal", age * kDay);
            setAside(dir, name, "store", age * kDay);
        }
        // Neither the store nor a replaced last good copy is ever pruned.
        setAside(dir, DAApplicationStore::kFileName, "store", 400 * kDay);
        setAside(dir, std::string(DAApplicationStore::kLastGoodFileName) + ".replaced-1", "copy", 400 * kDay);
        // The return value counts pruned stores, not files, so a store and its -wal count once.
        EXPECT_EQ(DAProgramStoreRecovery(dir.path()).pruneDamagedStores(), c.ages.size() - c.kept.size());
        std::vector<std::string> expected = {DAApplicationStore::kFileName,
                                             std::string(DAApplicationStore::kLastGoodFileName) +
                                                 ".replaced-1"};
        for (const int age : c.kept) {
            const auto name = std::string(DAApplicationStore::kFileName) + ".damaged-" + std::to_string(age);
            expected.push_back(name);
            expected.push_back(name + "-wal");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn(dir.path()), expected);
    }
}

// Stores an earlier version set aside unsealed are sealed whole on the
// first start with the key, keeping their file time (their age).
TEST(SealedAtRest, StoresSetAsideUnsealedAreSealedWholeKeepingTheirAge) {
    qmtest::TempDir dir;
    // Not a real database, but holding the value in plain text.
    const std::string damaged = std::string("SQLite format 3 ... ") + kValue;
    // Three kinds of set-aside file: a damaged store, its -wal file and a replaced last good copy.
    // auto with braces makes a std::initializer_list of paths, which is walked twice below.
    const auto files = {
        setAside(dir, std::string(DAApplicationStore::kFileName) + ".damaged-20250101-000000", damaged,
                 3 * kDay),
        setAside(dir, std::string(DAApplicationStore::kFileName) + ".damaged-20250101-000000-wal", damaged,
                 3 * kDay),
        setAside(dir, std::string(DAApplicationStore::kLastGoodFileName) + ".replaced-20250101-000000",
                 damaged, 3 * kDay),
    };
    // A file of another name that holds the value must be left alone.
    const auto unrelated = setAside(dir, "Quillmoor.log", kValue, kDay);
    std::vector<fs::file_time_type> times;
    for (const auto& file : files) {
        times.push_back(fs::last_write_time(file));
    }
    // Sealing must keep each file's modification time, so the ages that pruning relies on survive.
    DAProgramStoreRecovery(dir.path()).sealSetAsideStores();
    std::size_t at = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(holdsValue(file));
        EXPECT_EQ(fs::last_write_time(file), times[at++]);
        const auto bytes = qmtest::readFile(file);
        // A data key for the same folder opens each file, with the set-aside store purpose, back
        // to the exact original bytes.
        DADataKey key(dir.path());
        const auto opened =
            key.open(DADataKey::kSetAsideStorePurpose, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(opened) << key.problem();
        EXPECT_EQ(std::string(opened->begin(), opened->end()), damaged);
    }
    EXPECT_TRUE(holdsValue(unrelated));
    // Sealed once: a second start leaves them as they are.
    const auto sealedOnce = qmtest::readFile(*files.begin());
    DAProgramStoreRecovery(dir.path()).sealSetAsideStores();
    EXPECT_EQ(qmtest::readFile(*files.begin()), sealedOnce);
}

TEST(SealedAtRest, AStoreSetAsideByARecoveryIsSealedWhole) {
    qmtest::TempDir dir;
    {
        // A first run puts one sealed entry in the trash.
        auto store = DAApplicationStore::open(dir.path());
        ASSERT_TRUE(store);
        ASSERT_TRUE(DACookieTrash(store).trashObjects({group("example.com", "SID")}));
    }
    // A second open, which makes the last good copy the recovery restores from.
    ASSERT_TRUE(DAApplicationStore::open(dir.path()));
    const std::string damaged = std::string("not a store any more ") + kValue;
    // The store file is overwritten with text that is no database and holds the value in plain.
    dir.write(DAApplicationStore::kFileName, damaged);
    DAProgramStoreRecovery recovery(dir.path());
    std::string error;
    // Restoring sets the damaged store aside and reports the path where it was kept.
    ASSERT_TRUE(recovery.restoreLastGoodCopy(&error)) << error;
    ASSERT_TRUE(recovery.keptDamagedStore());
    // No file holds the value, so the kept store was sealed whole, and it opens back with the
    // set-aside purpose.
    EXPECT_EQ(filesHoldingTheValue(dir.path()), std::vector<std::string>{});
    const auto bytes = qmtest::readFile(*recovery.keptDamagedStore());
    DADataKey key(dir.path());
    const auto opened =
        key.open(DADataKey::kSetAsideStorePurpose, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(opened) << key.problem();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), damaged);
    auto store = DAApplicationStore::open(dir.path());
    ASSERT_TRUE(store);
    // The restored store has the trash entry from the last good copy.
    EXPECT_EQ(DACookieTrash(store).trashContents().size(), 1u);
}
