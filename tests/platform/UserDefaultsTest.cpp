#include "UserDefaults.h"
#include "NotificationCenter.h"
#include "PropertyListSerialization.h"
#include "ScopedObservation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using cookies::PropertyList;
using cookies::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
  protected:
    qmtest::TempDir dir;
    std::filesystem::path file = dir.path() / "prefs" / "test.plist";
};

TEST_F(UserDefaultsTest, UserValuesOverrideFactoryValuesAndPersist) {
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{"kColour", "blue"}, {"kCount", 3}});
        EXPECT_EQ(defaults.stringForKey("kColour"), "blue");
        EXPECT_EQ(defaults.integerForKey("kCount"), 3);
        EXPECT_TRUE(defaults.objectForKey("kUnknown").isNone());

        EXPECT_TRUE(defaults.setObject("kColour", "red"));
        EXPECT_EQ(defaults.stringForKey("kColour"), "red");
        EXPECT_TRUE(defaults.removeObjectForKey("kCount"));
        EXPECT_EQ(defaults.integerForKey("kCount"), 3);
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.stringForKey("kColour"), "red");
    EXPECT_TRUE(reopened.objectForKey("kCount").isNone());
    // The file holds only what the user set, never the factory values.
    const auto stored = cookies::PropertyListSerialization::propertyListWithContentsOfFile(file);
    EXPECT_EQ(stored.count(), 1u);
}

TEST_F(UserDefaultsTest, TwoWritersNeverLoseEachOthersKeys) {
    // Two instances on one file behave like two processes: each has its own
    // copy in memory and coordinates only through the file and its lock.
    UserDefaults first(file);
    UserDefaults second(file);
    constexpr int kWrites = 40;
    std::thread a([&] {
        for (int i = 0; i < kWrites; ++i) {
            first.setObject("a" + std::to_string(i), i);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < kWrites; ++i) {
            second.setObject("b" + std::to_string(i), i);
        }
    });
    a.join();
    b.join();
    UserDefaults check(file);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(check.integerForKey("a" + std::to_string(i)), i);
        EXPECT_EQ(check.integerForKey("b" + std::to_string(i)), i);
    }
    // Each writer also sees the other's keys without reopening.
    EXPECT_EQ(first.integerForKey("b" + std::to_string(kWrites - 1)), kWrites - 1);
}

TEST_F(UserDefaultsTest, CorruptFileIsKeptAsideAndFactoryValuesApply) {
    std::filesystem::create_directories(file.parent_path());
    dir.write("prefs/test.plist", "this is not a property list");
    qmtest::LogCapture log;
    UserDefaults defaults(file);
    defaults.registerDefaults({{"kColour", "blue"}});
    EXPECT_EQ(defaults.stringForKey("kColour"), "blue");
    EXPECT_TRUE(log.contains("could not be read"));

    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(qmtest::readFile(kept.front()), "this is not a property list");

    // The program goes on writing a fresh file.
    EXPECT_TRUE(defaults.setObject("kColour", "green"));
    EXPECT_EQ(UserDefaults(file).stringForKey("kColour"), "green");
}

TEST_F(UserDefaultsTest, ObserversHearChangesFromThisAndOtherWriters) {
    UserDefaults defaults(file);
    std::vector<std::string> heard;
    const auto token =
        defaults.addObserver("kWatched", [&](const std::string& key) { heard.push_back(key); });
    int posted = 0;
    cookies::ScopedObservation observation(cookies::NotificationCenter::defaultCenter(),
                                           cookies::NotificationCenter::defaultCenter().addObserver(
                                               UserDefaults::kDidChangeNotification, &defaults,
                                               cookies::NotificationCenter::Delivery::PostingThread,
                                               [&](const auto&) { ++posted; }));

    defaults.setObject("kOther", 1);
    defaults.setObject("kWatched", 1);
    EXPECT_EQ(heard.size(), 1u);

    UserDefaults other(file);
    other.setObject("kWatched", 2);
    EXPECT_EQ(defaults.integerForKey("kWatched"), 2);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_GE(posted, 3);

    defaults.removeObserver(token);
    defaults.setObject("kWatched", 3);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(UserDefaultsTest, UnwritableFolderKeepsTheValueForThisProcess) {
    std::filesystem::create_directories(dir.path() / "blocked");
    // A file where the folder should be: nothing can be written under it.
    dir.write("blocked/prefs", "a file, not a folder");
    qmtest::LogCapture log;
    UserDefaults defaults(dir.path() / "blocked" / "prefs" / "test.plist");
    EXPECT_FALSE(defaults.setObject("kKey", "value"));
    EXPECT_EQ(defaults.stringForKey("kKey"), "value");
    EXPECT_TRUE(log.contains("could not be written"));
}

} // namespace
