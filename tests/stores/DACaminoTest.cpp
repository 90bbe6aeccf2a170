#include "DACamino.h"
#include "CaminoCookieStoreFixture.h"
#include "DAError.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace cookies;
using qmtest::CaminoCookieStoreFixture;
using Value = SQLiteDatabase::Value;

namespace {

class DACaminoTest : public ::testing::Test {
  protected:
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment mac{home.path(), Environment::Layout::MacOS};
    std::filesystem::path file = home.path() / "Library/Application Support/Camino/cookies.sqlite";

    // The loader errors posted system-wide while it lives.
    struct PostedErrors {
        std::mutex mutex;
        std::vector<PropertyList> userInfos;
        NotificationCenter::Token token;
        PostedErrors() {
            token = NotificationCenter::distributedCenter().addObserver(
                "DACookieLoaderErrorDomain", nullptr, NotificationCenter::Delivery::PostingThread,
                [this](const Notification& notification) {
                    std::lock_guard lock(mutex);
                    userInfos.push_back(notification.userInfo);
                });
        }
        ~PostedErrors() { NotificationCenter::distributedCenter().removeObserver(token); }
        std::vector<PropertyList> all() {
            std::lock_guard lock(mutex);
            return userInfos;
        }
    };
};

TEST_F(DACaminoTest, ReadsDeletesAndInsertsThroughItsQueue) {
    CaminoCookieStoreFixture store(file);
    store.add("www.example.com", "id", "1", 2000000000, true);
    store.add("www.example.com", std::nullopt, "unnamed");
    store.add("www.example.com", "", "empty name");
    store.add("other.org", "", "keep");
    store.add("x", "short", "invalid host");
    DACamino camino(mac, &defaults);
    auto cookies = camino.cookies();
    ASSERT_EQ(cookies.size(), 4u);
    EXPECT_EQ(cookies[0].domain(), "www.example.com") << "Camino's domain is the row's host";
    EXPECT_TRUE(cookies[0].isSecure());
    EXPECT_EQ(cookies[0].expiresDate()->timeIntervalSince1970(), 2000000000);
    EXPECT_EQ(cookies[1].name(), DACamino::kNoName);
    EXPECT_EQ(cookies[2].name(), DACamino::kNoName);
    EXPECT_EQ(cookies[0].comment(), "5");

    // The placeholder name deletes the rows without a name of that host only.
    EXPECT_TRUE(camino.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(cookies[1])).isChanged());
    EXPECT_EQ(store.count("host = 'www.example.com'"), 1);
    EXPECT_EQ(store.count("host = 'other.org'"), 1);

    // Re-inserted with the HTTP-only flag set, whatever the cookie's.
    EXPECT_TRUE(camino
                    .setCookie(*DAHTTPCookie::createCookieWithURL("it's.example.com", "back", 1900000000,
                                                                  "v'1", 5, false))
                    .isChanged());
    const auto rows =
        store.rows("host, value, expiry, isSecure, isHttpOnly, id, lastAccessed", "name = 'back'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value(std::string("it's.example.com")));
    EXPECT_EQ(rows[0][1], Value(std::string("v'1")));
    EXPECT_EQ(rows[0][2], Value(std::int64_t{1900000000}));
    EXPECT_EQ(rows[0][3], Value(std::int64_t{0}));
    EXPECT_EQ(rows[0][4], Value(std::int64_t{1}));
    EXPECT_GT(std::get<std::int64_t>(rows[0][5]), std::int64_t{1600000000} * 1000000)
        << "id: creation in microseconds";
    EXPECT_EQ(rows[0][6], rows[0][5]);
}

TEST_F(DACaminoTest, ALockedDatabaseIsPostedAsALoaderError) {
    CaminoCookieStoreFixture store(file);
    store.add("example.com", "id", "1");
    DACamino camino(mac, &defaults);
    auto holder = store.open();
    ASSERT_TRUE(holder->execute("BEGIN EXCLUSIVE"));

    PostedErrors posted;
    qmtest::LogCapture log;
    EXPECT_TRUE(camino.cookies().empty());
    EXPECT_TRUE(log.contains("(Code 5 - Camino - Action: getCaminoCookies())"));
    auto errors = posted.all();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["DACookieLoaderClassCause"].stringValue(), "DACamino");
    EXPECT_EQ(errors[0]["DALocalizedFailureCodeKey"].integerValue(), -2);
    EXPECT_EQ(errors[0]["DACookieLoaderErrorDomain"].stringValue(), "DACookieObjectLoadingErrorDomain");
    EXPECT_NE(errors[0][DALocalizedDescriptionKey].stringValue().find("because it is locked"),
              std::string::npos);

    // Deleting reports it too, since the database existed when the module was made ...
    EXPECT_TRUE(camino.deleteCookie(*DAHTTPCookie::createCookieWithURL("example.com", "id", 1, "1", 5, false))
                    .isFailed());
    EXPECT_TRUE(log.contains("(Code 5 - Camino - Action: deleteCaminoCookie())"));
    EXPECT_EQ(posted.all().size(), 2u);

    // ... but not when the last module was made while there was none.
    std::filesystem::rename(file, file.string() + ".away");
    DACamino later(mac, &defaults);
    std::filesystem::rename(file.string() + ".away", file);
    EXPECT_TRUE(later.deleteCookie(*DAHTTPCookie::createCookieWithURL("example.com", "id", 1, "1", 5, false))
                    .isFailed());
    EXPECT_EQ(posted.all().size(), 2u);

    holder->execute("ROLLBACK");
    EXPECT_EQ(store.count(), 1);
}

} // namespace
