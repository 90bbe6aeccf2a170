// The Whale plug-in module inherits the Chromium-family store: its cookies
// are read, removed and inserted without any code of its own.
#include "ChromeCookieStoreFixture.h"
#include "DAPluginHandler.h"
#include "MainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace cookies;

namespace {

// Loads the built Whale bundle through the plug-in handler and drives a Chromium-format Cookies
// store in the profile folder the plug-in reads, so every read, delete and insert below goes
// through the plug-in.
TEST(WhalePluginStore, ReadsRemovesAndInsertsThroughTheFamilyStore) {
    MainQueue::shared().adoptCurrentThread();
    qmtest::TempDir home;
    const Environment environment(home.path(), Environment::Layout::Linux);
    std::filesystem::create_directories(environment.programDataFolder());
    // The handler looks for bundles in expectedPluginPath(), so the built bundle is copied there
    // first and loadPlugin finds it by its folder name.
    const DAPluginHandler handler(environment, true);
    std::filesystem::copy(std::filesystem::path(QM_BUILT_PLUGINS_DIR) / "Whale.qmplugin",
                          handler.expectedPluginPath() / "Whale.qmplugin",
                          std::filesystem::copy_options::recursive);
    const auto whale = handler.loadPlugin("Whale.qmplugin");
    ASSERT_NE(whale, nullptr);

    const auto profile = home.path() / ".config/naver-whale/Default";
    home.write(".config/naver-whale/Default/Preferences", "{}");
    qmtest::ChromeCookieStoreFixture store(profile / "Cookies", 24);
    qmtest::ChromeCookieStoreFixture::Row row;
    row.name = "whale";
    row.value = "green";
    // The expiry is one day (86400 s) from now, turned into the store's count since 1601, so the
    // cookie is still live when read.
    row.expires =
        qmtest::ChromeCookieStoreFixture::since1601(static_cast<double>(std::time(nullptr) + 86400));
    store.add(row);

    auto cookies = whale->cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies.front().value(), "green");
    EXPECT_EQ(cookies.front().browserID(), 21);

    // The cookie without the properties taken from its source; deleting it must still find its
    // row, which the count of zero checks.
    const auto stripped = DAHTTPCookie::stripPropertiesUsingSource(cookies.front());
    (void)whale->deleteCookie(stripped);
    EXPECT_EQ(store.count(), 0);
    (void)whale->setCookie(stripped);
    cookies = whale->cookies();
    ASSERT_EQ(cookies.size(), 1u);
    // Read back after the insert, the cookie carries the stripped cookie's properties plus a
    // comment key of "21".
    EXPECT_EQ(cookies.front().properties(),
              DAHTTPCookie::setPropertyForKey("21", NSHTTPCookieComment, stripped).properties());
    // A delete followed by an insert must leave the SQLite file consistent.
    EXPECT_EQ(store.integrityCheck(), "ok");
}

} // namespace
