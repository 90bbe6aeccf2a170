#include "DAStoreBackup.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace quillmoor;
namespace fs = std::filesystem;

namespace {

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

    DAStoreBackup backup(home.path() / "backups");
    std::string error;
    const auto copy = backup.backUp("Chromium", store, &error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(*copy, backup.runFolder() / "Chromium");
    EXPECT_EQ(entries(*copy), (std::vector<std::string>{"Cookies", "Cookies-journal", "Cookies-wal"}));

    // A later change in the same run keeps the copy taken before the first one.
    home.write("profile/Cookies", "after");
    ASSERT_TRUE(backup.backUp("Chromium", store));
    EXPECT_EQ(qmtest::readFile(*copy / "Cookies"), "before");
}

TEST(DAStoreBackupTest, CopiesAFolderStoreWhole) {
    qmtest::TempDir home;
    home.write("flash/site.example/settings.sol", "sol");
    DAStoreBackup backup(home.path() / "backups");
    const auto copy = backup.backUp("Adobe Flash Player", home.path() / "flash");
    ASSERT_TRUE(copy);
    EXPECT_EQ(qmtest::readFile(*copy / "flash/site.example/settings.sol"), "sol");
}

TEST(DAStoreBackupTest, KeepsOnlyTheNewestRuns) {
    qmtest::TempDir home;
    for (int day = 1; day <= 6; ++day) {
        home.write("backups/2000-01-0" + std::to_string(day) + "T00-00-00.000Z/Chromium/Cookies", "old");
    }
    const auto store = home.write("Cookies", "now");
    DAStoreBackup backup(home.path() / "backups");
    ASSERT_TRUE(backup.backUp("Chromium", store));
    EXPECT_EQ(entries(home.path() / "backups"),
              (std::vector<std::string>{"2000-01-03T00-00-00.000Z", "2000-01-04T00-00-00.000Z",
                                        "2000-01-05T00-00-00.000Z", "2000-01-06T00-00-00.000Z",
                                        backup.runFolder().filename().string()}));
}

TEST(DAStoreBackupTest, AMissingStoreIsAFailureWithItsReason) {
    qmtest::TempDir home;
    DAStoreBackup backup(home.path() / "backups");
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
    DAStoreBackup backup(home.path() / "backups");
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
    EXPECT_EQ(entries(*copy), (std::vector<std::string>{"Cookies", "Cookies-wal"}));
    EXPECT_EQ(entries(backup.runFolder()), (std::vector<std::string>{"Chromium"}));
}

} // namespace
