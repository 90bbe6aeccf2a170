// The Brave plug-in module inherits the Chromium-family store: its cookies
// are read, removed and inserted without any code of its own.
#include "ChromeCookieStoreFixture.h"
#include "DAPluginHandler.h"
#include "MainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace cookies;

namespace {

// The module is loaded from the built plug-in bundle and run against a Chromium-format cookie file
// written under a temporary home.
TEST(BravePluginStore, ReadsRemovesAndInsertsThroughTheFamilyStore) {
    MainQueue::shared().adoptCurrentThread();
    qmtest::TempDir home;
    const Environment environment(home.path(), Environment::Layout::Linux);
    std::filesystem::create_directories(environment.programDataFolder());
    const DAPluginHandler handler(environment, true);
    // The bundle is copied recursively into the folder the handler searches, then loaded by name.
    std::filesystem::copy(std::filesystem::path(QM_BUILT_PLUGINS_DIR) / "Brave.qmplugin",
                          handler.expectedPluginPath() / "Brave.qmplugin",
                          std::filesystem::copy_options::recursive);
    const auto brave = handler.loadPlugin("Brave.qmplugin");
    ASSERT_NE(brave, nullptr);

    // An empty Preferences file sits beside the Cookies database in the Default profile folder.
    const auto profile = home.path() / ".config/BraveSoftware/Brave-Browser/Default";
    home.write(".config/BraveSoftware/Brave-Browser/Default/Preferences", "{}");
    qmtest::ChromeCookieStoreFixture store(profile / "Cookies", 24);
    qmtest::ChromeCookieStoreFixture::Row row;
    row.name = "brave";
    row.value = "shield";
    // The row expires one day from now, converted by since1601 to the store's time count.
    row.expires =
        qmtest::ChromeCookieStoreFixture::since1601(static_cast<double>(std::time(nullptr) + 86400));
    store.add(row);

    auto cookies = brave->cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies.front().value(), "shield");
    // Cookies read through the module carry its browser ID, 20.
    EXPECT_EQ(cookies.front().browserID(), 20);

    // The stripped form is what deletion and insertion take. After a round trip, the read-back
    // equals it with only the comment set to "20".
    const auto stripped = DAHTTPCookie::stripPropertiesUsingSource(cookies.front());
    (void)brave->deleteCookie(stripped);
    EXPECT_EQ(store.count(), 0);
    (void)brave->setCookie(stripped);
    cookies = brave->cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies.front().properties(),
              DAHTTPCookie::setPropertyForKey("20", NSHTTPCookieComment, stripped).properties());
    EXPECT_EQ(store.integrityCheck(), "ok");
}

} // namespace
