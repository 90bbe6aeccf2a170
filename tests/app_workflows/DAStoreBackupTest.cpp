#include "DAStoreBackup.h"

#include "DADataKey.h"
#include "DASealedCopyUnsealer.h"
#include "SealedBlob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace quillmoor;
namespace fs = std::filesystem;

namespace {

// A data key of the test's own, in a key file (no keyring).
struct TestKey {
    explicit TestKey(const fs::path& folder) : key(folder, nullptr) {}
    qmtest::LogCapture quiet;
    DADataKey key;
};

// The plain text of a sealed backup file; "" with a failure when it does not open.
std::string opened(DADataKey& key, const fs::path& file) {
    const auto text = qmtest::readFile(file);
    EXPECT_TRUE(cookies::SealedBlob::isSealed(cookies::Crypto::bytes(text))) << file;
    const auto plain = key.open(DADataKey::kStoreBackupPurpose, cookies::Crypto::bytes(text));
    EXPECT_TRUE(plain) << key.problem();
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DAStoreBackupTest, CopiesTheStoreWithItsJournalsOncePerRun) {
    qmtest::TempDir home;
    const auto store = home.write("profile/Cookies", "before");
    home.write("profile/Cookies-wal", "wal");
    home.write("profile/Cookies-journal", "journal");
    home.write("profile/Preferences", "not part of the store");

    TestKey key(home.path());
    DAStoreBackup backup(home.path() / "backups", key.key);
    std::string error;
    const auto copy = backup.backUp("Chromium", store, &error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(*copy, backup.runFolder() / "Chromium");
    EXPECT_EQ(entries(*copy),
              (std::vector<std::string>{"Cookies-journal.sealed", "Cookies-wal.sealed", "Cookies.sealed"}));
    EXPECT_EQ(opened(key.key, *copy / "Cookies-wal.sealed"), "wal");

    // A later change in the same run keeps the copy taken before the first one.
    home.write("profile/Cookies", "after");
    ASSERT_TRUE(backup.backUp("Chromium", store));
    EXPECT_EQ(opened(key.key, *copy / "Cookies.sealed"), "before");
}

TEST(DAStoreBackupTest, CopiesAFolderStoreWhole) {
    qmtest::TempDir home;
    home.write("flash/site.example/settings.sol", "sol");
    TestKey key(home.path());
    DAStoreBackup backup(home.path() / "backups", key.key);
    const auto copy = backup.backUp("Adobe Flash Player", home.path() / "flash");
    ASSERT_TRUE(copy);
    EXPECT_EQ(opened(key.key, *copy / "flash/site.example/settings.sol.sealed"), "sol");
}

TEST(DAStoreBackupTest, KeepsOnlyTheNewestRuns) {
    qmtest::TempDir home;
    for (int day = 1; day <= 6; ++day) {
        home.write("backups/2000-01-0" + std::to_string(day) + "T00-00-00.000Z/Chromium/Cookies", "old");
    }
    const auto store = home.write("Cookies", "now");
    TestKey key(home.path());
    DAStoreBackup backup(home.path() / "backups", key.key);
    ASSERT_TRUE(backup.backUp("Chromium", store));
    EXPECT_EQ(entries(home.path() / "backups"),
              (std::vector<std::string>{"2000-01-03T00-00-00.000Z", "2000-01-04T00-00-00.000Z",
                                        "2000-01-05T00-00-00.000Z", "2000-01-06T00-00-00.000Z",
                                        backup.runFolder().filename().string()}));
}

TEST(DAStoreBackupTest, AMissingStoreIsAFailureWithItsReason) {
    qmtest::TempDir home;
    TestKey key(home.path());
    DAStoreBackup backup(home.path() / "backups", key.key);
    std::string error;
    EXPECT_FALSE(backup.backUp("Chromium", home.path() / "nowhere/Cookies", &error));
    EXPECT_NE(error.find("nowhere/Cookies"), std::string::npos) << error;
}

} // namespace

namespace {

// A disk filling up during the copy (the file size limit stands in for it):
// the failure names the store and the system's reason, and nothing of the
// copy is left, neither under the browser's name nor half-written.
TEST(DAStoreBackupTest, ACopyCutShortLeavesNothingBehind) {
    qmtest::TempDir home;
    const auto store = home.write("profile/Cookies", std::string(256 * 1024, 'c'));
    home.write("profile/Cookies-wal", "wal");
    TestKey key(home.path());
    ASSERT_TRUE(key.key.prepare());
    DAStoreBackup backup(home.path() / "backups", key.key);
    std::string error;
    {
        const qmtest::ScopedFileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(backup.backUp("Chromium", store, &error));
    }
    EXPECT_NE(error.find("profile/Cookies"), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_TRUE(!fs::exists(home.path() / "backups") || fs::is_empty(home.path() / "backups"))
        << entries(home.path() / "backups").front();

    // A later attempt with room makes the whole copy.
    const auto copy = backup.backUp("Chromium", store, &error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(entries(*copy), (std::vector<std::string>{"Cookies-wal.sealed", "Cookies.sealed"}));
    EXPECT_EQ(entries(backup.runFolder()), (std::vector<std::string>{"Chromium"}));
}

// A keyring that held the key and no longer answers: a backup cannot be
// sealed, so none is made and the change must not go on.
TEST(DAStoreBackupTest, NoCopyWithoutTheKey) {
    qmtest::TempDir home;
    const qmtest::LogCapture quiet;
    auto keyring = std::make_shared<DADataKey::Keyring>();
    std::string secret;
    keyring->lookup = [&secret] {
        return DADataKey::Keyring::Answer{
            secret.empty() ? DADataKey::Keyring::State::Missing : DADataKey::Keyring::State::Found, secret};
    };
    keyring->store = [&secret](const std::string& value) {
        secret = value;
        return true;
    };
    ASSERT_TRUE(DADataKey(home.path(), keyring).prepare());
    keyring->lookup = [] { return DADataKey::Keyring::Answer{DADataKey::Keyring::State::Unreachable, {}}; };
    DADataKey key(home.path(), keyring);

    const auto store = home.write("profile/Cookies", "cookie values");
    DAStoreBackup backup(home.path() / "backups", key);
    std::string error;
    EXPECT_FALSE(backup.backUp("Chromium", store, &error));
    EXPECT_NE(error.find(DADataKey::kKeyringUnreachable), std::string::npos) << error;
    EXPECT_TRUE(!fs::exists(home.path() / "backups") || fs::is_empty(home.path() / "backups"));

    // Copies an earlier version left in the clear stay as they are until the key answers.
    home.write("backups/2000-01-01T00-00-00.000Z/Chromium/Cookies", "cookie values");
    EXPECT_EQ(DAStoreBackup::sealEarlierCopies(home.path() / "backups", key), 1u);
    EXPECT_EQ(qmtest::readFile(home.path() / "backups/2000-01-01T00-00-00.000Z/Chromium/Cookies"),
              "cookie values");
}

// Copies of an earlier version: plain files are sealed in place under the
// sealed name, unfinished copies of a killed run go, sealed ones stay as they are.
TEST(DAStoreBackupTest, EarlierCopiesAreSealedAtStart) {
    qmtest::TempDir home;
    TestKey key(home.path());
    const auto run = home.path() / "backups/2000-01-01T00-00-00.000Z";
    home.write("backups/2000-01-01T00-00-00.000Z/Chromium/Cookies", "plain values");
    home.write("backups/2000-01-01T00-00-00.000Z/Flash/flash/site/settings.sol", "plain sol");
    home.write("backups/2000-01-01T00-00-00.000Z/.Firefox.partial/cookies.sqlite", "half a copy");
    const auto sealed = cookies::SealedBlob::seal(std::vector<std::uint8_t>(32, 7), "store backup",
                                                  cookies::Crypto::bytes("other key"));
    home.write("backups/2000-01-01T00-00-00.000Z/Chromium/Cookies-wal.sealed",
               std::string(sealed.begin(), sealed.end()));

    EXPECT_EQ(DAStoreBackup::sealEarlierCopies(home.path() / "backups", key.key), 0u);
    EXPECT_EQ(entries(run), (std::vector<std::string>{"Chromium", "Flash"}));
    EXPECT_EQ(entries(run / "Chromium"), (std::vector<std::string>{"Cookies-wal.sealed", "Cookies.sealed"}));
    EXPECT_EQ(opened(key.key, run / "Chromium/Cookies.sealed"), "plain values");
    EXPECT_EQ(opened(key.key, run / "Flash/flash/site/settings.sol.sealed"), "plain sol");
    EXPECT_EQ(qmtest::readFile(run / "Chromium/Cookies-wal.sealed"),
              std::string(sealed.begin(), sealed.end()));

    // A link in the backup folder's place is not followed.
    const auto outside = home.write("outside/run/Chromium/Cookies", "not the program's");
    fs::create_directory_symlink(home.path() / "outside", home.path() / "linked");
    EXPECT_EQ(DAStoreBackup::sealEarlierCopies(home.path() / "linked", key.key), 0u);
    EXPECT_EQ(qmtest::readFile(outside), "not the program's");
}

// `unseal`: the plain files of a run's copies and of a damaged store set
// aside, each under its plain name; a file of an earlier version copied as
// it was; nothing replaced, no link followed, a copy that does not open said.
TEST(DAStoreBackupTest, UnsealingGivesThePlainFilesBack) {
    qmtest::TempDir home;
    TestKey key(home.path());
    const auto store = home.write("profile/Cookies", "before");
    home.write("profile/Cookies-wal", "wal");
    DAStoreBackup backup(home.path() / "backups", key.key);
    const auto copy = backup.backUp("Chromium", store);
    ASSERT_TRUE(copy);
    home.write("backups/older/Chromium/Cookies", "never sealed");
    const auto damaged = home.path() / "Quillmoor.sqlite.damaged-2026";
    const auto sealedStore = key.key.seal(DADataKey::kSetAsideStorePurpose, cookies::Crypto::bytes("lists"));
    ASSERT_TRUE(sealedStore);
    home.write(damaged.filename().string(), std::string(sealedStore->begin(), sealedStore->end()));
    fs::create_symlink(store, home.path() / "backups/older/Chromium/link");
    const auto other = cookies::SealedBlob::seal(std::vector<std::uint8_t>(32, 7), "store backup",
                                                 cookies::Crypto::bytes("other key"));
    home.write("backups/older/Chromium/Foreign.sealed", std::string(other.begin(), other.end()));

    DASealedCopyUnsealer unsealer(key.key);
    const auto out = home.path() / "plain";
    using Kind = DASealedCopyUnsealer::Outcome::Kind;
    auto outcomes = unsealer.unseal(*copy, out);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.kind, Kind::Unsealed) << outcome.from << ": " << outcome.problem;
    }
    EXPECT_EQ(qmtest::readFile(out / "Chromium/Cookies"), "before");
    EXPECT_EQ(qmtest::readFile(out / "Chromium/Cookies-wal"), "wal");
    EXPECT_EQ(fs::status(out / "Chromium/Cookies").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    outcomes = unsealer.unseal(damaged, out);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Unsealed) << outcomes[0].problem;
    EXPECT_EQ(qmtest::readFile(out / damaged.filename()), "lists");

    // Again into the same place: nothing is replaced.
    outcomes = unsealer.unseal(*copy / "Cookies.sealed", out / "Chromium");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Failed);
    EXPECT_NE(outcomes[0].problem.find("exists already"), std::string::npos) << outcomes[0].problem;

    std::map<std::string, std::pair<Kind, std::string>> byName;
    for (const auto& outcome : unsealer.unseal(home.path() / "backups/older", out)) {
        byName[outcome.from.filename().string()] = {outcome.kind, outcome.problem};
    }
    EXPECT_EQ(byName["Cookies"].first, Kind::CopiedAsItWas);
    EXPECT_EQ(qmtest::readFile(out / "older/Chromium/Cookies"), "never sealed");
    EXPECT_EQ(byName["link"], std::make_pair(Kind::Failed, std::string("it is a link")));
    EXPECT_EQ(byName["Foreign.sealed"].first, Kind::Failed);
    EXPECT_FALSE(byName["Foreign.sealed"].second.empty());
    EXPECT_FALSE(fs::exists(out / "older/Chromium/Foreign"));
}

} // namespace
