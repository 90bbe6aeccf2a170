/*
 * Tests the module that turns isolated-storage folders into cookies. A fixture lays out a storage
 * tree in a temporary home. Each test builds the module over a macOS-layout environment, then
 * checks which files are left and which cookies are reported. Building a module is itself a
 * pruning pass over the tree, so every call of byPath, which builds a fresh module, also prunes.
 * Cookies are keyed by their path, which the tests compare with the identifier file's path that
 * addSite returns.
 */
#include "DASilverlight.h"
#include "SilverlightStorageFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <map>

using namespace cookies;
using qmtest::SilverlightStorageFixture;

namespace {

class DASilverlightTest : public ::testing::Test {
  protected:
    // The members are built in declaration order, so the temporary home exists before the
    // defaults, the environment and the storage tree take paths inside it.
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment mac{home.path(), Environment::Layout::MacOS};
    SilverlightStorageFixture storage{home.path()};

    // Builds a new module for each call and keys its cookies by path; if a later cookie has a path
    // already present, emplace keeps the first.
    std::map<std::string, DAHTTPCookie> byPath() {
        std::map<std::string, DAHTTPCookie> cookies;
        for (const auto& cookie : DASilverlight(mac, &defaults).cookies()) {
            cookies.emplace(cookie.path(), cookie);
        }
        return cookies;
    }
};

TEST_F(DASilverlightTest, CreatingTheModuleRemovesFoldersThatWereEmpty) {
    const auto empty = storage.addFolder("a1/b2/s/empty");
    const auto parent = storage.addFolder("a1/b2/s/parent/only");
    const auto site = storage.addSite("a1/b2/s/site", "http://www.example.com/app.xap");
    // A pass removes only folders that are empty when it looks. The first pass takes "empty" and
    // "only", which leaves "parent" empty, and "parent" goes only when the second module is built.
    DASilverlight first(mac, &defaults);
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(std::filesystem::exists(parent));
    EXPECT_TRUE(std::filesystem::exists(parent.parent_path())) << "emptied by this pass: gone next time";
    EXPECT_TRUE(std::filesystem::exists(site));
    DASilverlight second(mac, &defaults);
    EXPECT_FALSE(std::filesystem::exists(parent.parent_path()));
    EXPECT_TRUE(std::filesystem::exists(site));
}

TEST_F(DASilverlightTest, EveryIdentifierFileIsACookieOfItsSite) {
    // A trailing line break or leading bytes before the address still yield the site's domain. The
    // entry that is no address yields no cookie, so four sites give three cookies.
    const auto a = storage.addSite("a1/b2/s/store1", "http://www.example.com/app.xap\r\n");
    const auto b = storage.addSite("a1/b2/s/store2", "\xEF\xBB\xBFhttps://video.example.com/player.xap");
    const auto c = storage.addSite("top", "http://news.bbc.co.uk/");
    storage.addSite("a1/b2/s/nosite", "not an address at all #");
    const double now = Date::now().timeIntervalSince1970();
    qmtest::LogCapture log;
    const auto cookies = byPath();
    ASSERT_EQ(cookies.size(), 3u);
    const auto& first = cookies.at(a.string());
    EXPECT_EQ(first.domain(), "example.com");
    // The name is the folder above the storage folder and the value is the storage folder itself:
    // a1/b2/s/store1 gives s and store1.
    EXPECT_EQ(first.name(), "s");
    EXPECT_EQ(first.value(), "store1");
    EXPECT_EQ(first.comment(), "10");
    EXPECT_NEAR(first.expiresDate()->timeIntervalSince1970(), now - 978307200, 2);
    EXPECT_EQ(cookies.at(b.string()).domain(), "example.com");
    EXPECT_EQ(cookies.at(c.string()).name(), "is") << "a folder right below the root takes the root's name";
    EXPECT_EQ(cookies.at(c.string()).value(), "top");
}

TEST_F(DASilverlightTest, DeletingRemovesEveryStorageFolderOfTheSite) {
    const auto a = storage.addSite("a1/b2/s/store1", "http://www.example.com/app.xap");
    const auto b = storage.addSite("c3/d4/s/store2", "https://example.com/other.xap");
    const auto c = storage.addSite("a1/b2/s/store3", "http://example.org/");
    storage.addSite("", "http://example.com/stray"); // in the root itself
    DASilverlight silverlight(mac, &defaults);
    (void)silverlight.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(byPath().at(a.string())));
    EXPECT_FALSE(std::filesystem::exists(a.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(b.parent_path()));
    EXPECT_TRUE(std::filesystem::exists(c));
    EXPECT_TRUE(std::filesystem::exists(storage.root())) << "the root is never removed";
}

TEST_F(DASilverlightTest, UnreadableIdentifierFilesAreSkipped) {
    // The explicit lengths keep bytes a C-string constructor would cut: 16 characters here, and 21
    // below, which keeps the NUL and the x after it.
    storage.addSite("a/bad", std::string("http://ex\xff\xfe.com/", 16));
    storage.addSite("a/nul", std::string("http://example.com/\0x", 21));
    // The 19-character prefix plus kMaximumIdentifierSize more bytes exceeds the limit, so this
    // file counts as unreadable.
    storage.addSite("a/huge",
                    "http://example.com/" + std::string(DASilverlight::kMaximumIdentifierSize, 'x'));
    storage.addSite("a/fine", "http://example.net/");
    qmtest::LogCapture log;
    const auto cookies = byPath();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies.begin()->second.domain(), "example.net");
    EXPECT_TRUE(log.contains("Could not read the isolated storage identifier"));

    // A missing storage root: nothing, and deleting is a no-op.
    std::filesystem::remove_all(storage.root());
    // With the root gone, the constructor's pruning pass, cookies() and deleteCookie all have
    // nothing to walk.
    DASilverlight silverlight(mac, &defaults);
    EXPECT_TRUE(silverlight.cookies().empty());
    (void)silverlight.deleteCookie(
        *DAHTTPCookie::createCookieWithURL("example.net", "a", 1, "fine", 10, false));
}

} // namespace
