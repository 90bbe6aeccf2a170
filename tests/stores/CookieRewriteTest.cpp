// Cookies changed in place in every writable store family: the row of the
// cookie's key takes the new value (encrypted the way the row was),
// expiry, flags and policy and keeps every other column; writing the
// cookie as it was read puts back the row column for column; an exact
// removal takes one path's cookie only; and a change the store refuses
// leaves the file as it was.
#include "ChromeCookieStoreFixture.h"
#include "DAChromium.h"
#include "DAEpiphany.h"
#include "DAFalkon.h"
#include "DAFirefox.h"
#include "FirefoxCookieStoreFixture.h"
#include "HTTPCookieProperties.h"
#include "SecretStore.h"
#include "SoupCookieStoreFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>

using namespace cookies;
using qmtest::ChromeCookieStoreFixture;
using qmtest::FirefoxCookieStoreFixture;
using qmtest::SoupCookieStoreFixture;

namespace {

constexpr const char* kSecret = "keyring secret";
const double kExpiry = static_cast<double>((std::time(nullptr) / 86400 + 30) * 86400);

enum class Family { Chrome, QtWebEngine, Firefox, Soup };

struct StoreCase {
    const char* description;
    Family family;
    // The schema version of Chromium and Firefox stores.
    int version;
    ChromeCookieStoreFixture::Encryption encryption = ChromeCookieStoreFixture::Encryption::V10;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.description;
}

// One cookie of a store to build: name, path and value.
struct Cookie {
    const char* name;
    const char* path;
    const char* value;
};
const Cookie kCookies[] = {{"sid", "/", "old"}, {"sid", "/deep", "deep"}, {"other", "/", "kept"}};

class CookieRewriteTest : public ::testing::TestWithParam<StoreCase> {
  protected:
    void SetUp() override {
        switch (GetParam().family) {
        case Family::Chrome:
        case Family::QtWebEngine: {
            const bool falkon = GetParam().family == Family::QtWebEngine;
            database = home.write(falkon ? ".config/falkon/profiles/default/Preferences"
                                         : ".config/chromium/Default/Preferences",
                                  "{}")
                           .parent_path() /
                       "Cookies";
            ChromeCookieStoreFixture store(database, GetParam().version, kSecret);
            for (const auto& cookie : kCookies) {
                ChromeCookieStoreFixture::Row row;
                row.host = ".example.com";
                row.name = cookie.name;
                row.path = cookie.path;
                row.value = cookie.value;
                row.expires = ChromeCookieStoreFixture::since1601(kExpiry);
                row.sameSite = 1;
                row.encryption = GetParam().encryption;
                store.add(row);
            }
            table = "cookies";
            if (falkon) {
                module = std::make_shared<DAFalkon>(environment, &defaults);
            } else {
                auto chromium = std::make_shared<DAChromium>(environment, &defaults);
                chromium->setSecretStore(
                    std::make_shared<SecretStore>([](const std::string&) { return kSecret; }));
                module = chromium;
            }
            break;
        }
        case Family::Firefox: {
            home.write(".mozilla/firefox/ab12.default/prefs.js", "");
            database = home.path() / ".mozilla/firefox/ab12.default/cookies.sqlite";
            FirefoxCookieStoreFixture store(database, GetParam().version);
            for (const auto& cookie : kCookies) {
                FirefoxCookieStoreFixture::Row row(".www.example.com", cookie.name, cookie.value);
                row.path = cookie.path;
                row.expiry = kExpiry;
                row.sameSite = 1;
                store.add(row);
            }
            // The same key in a container is another cookie.
            FirefoxCookieStoreFixture::Row contained(".www.example.com", "sid", "contained");
            contained.originAttributes = "^userContextId=2";
            contained.expiry = kExpiry;
            store.add(contained);
            table = "moz_cookies";
            module = std::make_shared<DAFirefox>(environment, &defaults);
            break;
        }
        case Family::Soup: {
            database = home.path() / ".local/share/epiphany/cookies.sqlite";
            SoupCookieStoreFixture store(database);
            for (const auto& cookie : kCookies) {
                SoupCookieStoreFixture::Row row;
                row.name = cookie.name;
                row.path = cookie.path;
                row.value = cookie.value;
                row.expiry = static_cast<std::int64_t>(kExpiry);
                row.sameSite = 1;
                store.add(row);
            }
            table = "moz_cookies";
            module = std::make_shared<DAEpiphany>(environment, &defaults);
            break;
        }
        }
    }

    // Every row with every column, in row order.
    std::vector<SQLiteDatabase::Row> dump() const {
        auto open = SQLiteDatabase::open(database, SQLiteDatabase::Mode::ReadOnly);
        return open->query("SELECT * FROM " + table + " ORDER BY rowid").value();
    }

    // The cookie of that name and path as the store reads it (not the container's).
    std::optional<DAHTTPCookie> read(const std::string& name, const std::string& path = "/") const {
        for (const auto& cookie : module->cookies()) {
            if (cookie.name() == name && cookie.path() == path &&
                cookie.propertyForKey(DAFirefox::kFirefoxOriginAttributes).isNone()) {
                return cookie;
            }
        }
        return std::nullopt;
    }

    static DAHTTPCookie changed(const DAHTTPCookie& cookie) {
        auto result = DAHTTPCookie::setPropertyForKey("new value", NSHTTPCookieValue, cookie);
        result = DAHTTPCookie::setPropertyForKey(
            PropertyList(Date::fromTimeIntervalSince1970(kExpiry + 86400)), NSHTTPCookieExpires, result);
        result = DAHTTPCookie::setPropertyForKey("1", NSHTTPCookieSecure, result);
        result = DAHTTPCookie::setPropertyForKey("TRUE", NSHTTPCookieHTTPOnly, result);
        return DAHTTPCookie::setPropertyForKey("strict", NSHTTPCookieSameSitePolicy, result);
    }

    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment environment{home.path(), Environment::Layout::Linux};
    std::filesystem::path database;
    std::string table;
    DABrowserInstancePtr module;
};

TEST_P(CookieRewriteTest, RewritesOneRowInPlaceAndTheOriginalPutsItBackColumnForColumn) {
    const auto before = dump();
    const auto original = read("sid");
    ASSERT_TRUE(original);
    const auto outcomes = module->rewriteCookies({changed(*original)});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes.front().isChanged()) << outcomes.front().reason();

    const auto rewritten = read("sid");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->value(), "new value");
    EXPECT_EQ(rewritten->expiresDate(), Date::fromTimeIntervalSince1970(kExpiry + 86400));
    EXPECT_TRUE(rewritten->isSecure());
    EXPECT_TRUE(rewritten->isHTTPOnly());
    // The early Chromium layout has no column for the policy.
    if (GetParam().family != Family::Chrome || GetParam().version >= 8) {
        EXPECT_EQ(rewritten->sameSitePolicy(), "strict");
    }
    // One row changed; the other path's and the container's did not.
    const auto after = dump();
    ASSERT_EQ(after.size(), before.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        differing += before[i] == after[i] ? 0 : 1;
    }
    EXPECT_EQ(differing, 1u);
    EXPECT_EQ(read("sid", "/deep")->value(), "deep");

    const auto back = module->rewriteCookies({*original});
    EXPECT_TRUE(back.front().isChanged());
    EXPECT_EQ(dump(), before);
}

TEST_P(CookieRewriteTest, ACookieTheStoreDoesNotHoldIsUnchanged) {
    const auto before = dump();
    auto missing = DAHTTPCookie::setPropertyForKey("missing", NSHTTPCookieName, *read("sid"));
    EXPECT_TRUE(module->rewriteCookies({missing}).front().isUnchanged());
    EXPECT_TRUE(module->deleteExactCookies({missing}).front().isUnchanged());
    EXPECT_EQ(dump(), before);
}

TEST_P(CookieRewriteTest, AnExactRemovalTakesOnlyThatPathsCookie) {
    const auto rows = dump().size();
    EXPECT_TRUE(module->deleteExactCookies({*read("sid")}).front().isChanged());
    EXPECT_EQ(dump().size(), rows - 1);
    EXPECT_FALSE(read("sid"));
    EXPECT_TRUE(read("sid", "/deep"));
    EXPECT_TRUE(read("other"));
}

TEST_P(CookieRewriteTest, ARefusedChangeRollsItsBatchBackAndLeavesTheFile) {
    const auto sid = read("sid");
    const auto other = read("other");
    ASSERT_TRUE(sid && other);
    ASSERT_TRUE(
        SQLiteDatabase::open(database, SQLiteDatabase::Mode::ReadWrite)
            ->execute("CREATE TRIGGER refuse BEFORE UPDATE ON " + table +
                      " WHEN old.name = 'other' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    const auto before = dump();
    qmtest::LogCapture log;
    const auto outcomes = module->rewriteCookies({changed(*sid), changed(*other)});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].isFailed());
    EXPECT_TRUE(outcomes[1].isFailed());
    EXPECT_TRUE(log.contains("Failed to rewrite cookie \"other\" in database. refused by the test"));
    EXPECT_EQ(dump(), before);
}

TEST_P(CookieRewriteTest, AStoreThatCannotBeWrittenChangesNothing) {
    const auto sid = read("sid");
    ASSERT_TRUE(sid);
    const auto before = dump();
    // Where the store keeps its journal there is a folder: no transaction can begin.
    const std::filesystem::path journal = database.string() + "-journal";
    const std::filesystem::path wal = database.string() + "-wal";
    std::filesystem::create_directory(journal);
    std::filesystem::create_directory(wal);
    const auto outcomes = module->rewriteCookies({changed(*sid)});
    std::filesystem::remove(journal);
    std::filesystem::remove(wal);
    EXPECT_TRUE(outcomes.front().isFailed());
    EXPECT_EQ(dump(), before);
}

TEST_P(CookieRewriteTest, SessionCookiesOnlyWhereTheStoreKeepsThem) {
    auto session = DAHTTPCookie::setPropertyForKey("TRUE", NSHTTPCookieDiscard, *read("sid"));
    const auto outcome = module->rewriteCookies({session}).front();
    const bool keepsSessions =
        GetParam().family == Family::Chrome || GetParam().family == Family::QtWebEngine;
    EXPECT_EQ(outcome.isChanged(), keepsSessions) << outcome.reason();
    ASSERT_TRUE(read("sid"));
    EXPECT_EQ(read("sid")->isSessionOnly(), keepsSessions);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CookieRewriteTest,
    ::testing::Values(
        StoreCase{"Chromium24", Family::Chrome, 24},
        StoreCase{"Chromium24Keyring", Family::Chrome, 24, ChromeCookieStoreFixture::Encryption::V11},
        StoreCase{"Chromium23", Family::Chrome, 23},
        StoreCase{"Chromium10Plain", Family::Chrome, 10, ChromeCookieStoreFixture::Encryption::Plain},
        StoreCase{"Chromium6", Family::Chrome, 6},
        StoreCase{"Falkon", Family::QtWebEngine, 18, ChromeCookieStoreFixture::Encryption::Plain},
        StoreCase{"Firefox17", Family::Firefox, 17}, StoreCase{"Firefox14", Family::Firefox, 14},
        StoreCase{"Firefox10", Family::Firefox, 10}, StoreCase{"GNOMEWeb", Family::Soup, 0}),
    [](const auto& test) { return std::string(test.param.description); });

// The row keeps its own encryption: a value the keyring's key encrypted is
// encrypted with it again, one of the fixed key with that.
TEST(CookieRewriteEncryption, EachRowKeepsItsVersionPrefixAndHostHash) {
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    const auto database = home.write(".config/chromium/Default/Preferences", "{}").parent_path() / "Cookies";
    ChromeCookieStoreFixture store(database, 24, kSecret);
    for (const auto encryption :
         {ChromeCookieStoreFixture::Encryption::V10, ChromeCookieStoreFixture::Encryption::V11}) {
        ChromeCookieStoreFixture::Row row;
        row.name = encryption == ChromeCookieStoreFixture::Encryption::V10 ? "ten" : "eleven";
        row.expires = ChromeCookieStoreFixture::since1601(kExpiry);
        row.encryption = encryption;
        store.add(row);
    }
    DAChromium chromium(Environment(home.path(), Environment::Layout::Linux), &defaults);
    chromium.setSecretStore(std::make_shared<SecretStore>([](const std::string&) { return kSecret; }));
    std::vector<DAHTTPCookie> changed;
    for (const auto& cookie : chromium.cookies()) {
        changed.push_back(DAHTTPCookie::setPropertyForKey("v=" + cookie.name(), NSHTTPCookieValue, cookie));
    }
    ASSERT_EQ(changed.size(), 2u);
    for (const auto& outcome : chromium.rewriteCookies(changed)) {
        EXPECT_TRUE(outcome.isChanged()) << outcome.reason();
    }
    for (const auto& [name, prefix] : {std::pair{"ten", "v10"}, std::pair{"eleven", "v11"}}) {
        const auto value = std::get<std::vector<std::uint8_t>>(store.column("encrypted_value", name).front());
        EXPECT_EQ(std::string(value.begin(), value.begin() + 3), prefix) << name;
        EXPECT_EQ(store.decrypt(value, ".example.com"), std::string("v=") + name);
        EXPECT_EQ(std::get<std::string>(store.column("value", name).front()), "");
    }
}

// A rewrite of thousands of cookies reads the rows of every host in one pass;
// each cookie still meets exactly its own row (a partitioned namesake and a
// deeper path are other rows), and one no row holds changes nothing.
TEST(CookieRewriteMany, EveryCookieOfALargeRewriteMeetsExactlyItsRow) {
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    const auto database = home.write(".config/chromium/Default/Preferences", "{}").parent_path() / "Cookies";
    ChromeCookieStoreFixture store(database, 24, kSecret);
    constexpr int kHosts = 700;
    for (int host = 0; host < kHosts; ++host) {
        ChromeCookieStoreFixture::Row row;
        row.host = ".site" + std::to_string(host) + ".example";
        row.expires = ChromeCookieStoreFixture::since1601(kExpiry);
        row.name = "sid";
        store.add(row);
        row.path = "/deep";
        store.add(row);
        row.path = "/";
        row.topFrameSiteKey = "https://top.example";
        store.add(row);
    }
    DAChromium chromium(Environment(home.path(), Environment::Layout::Linux), &defaults);
    chromium.setSecretStore(std::make_shared<SecretStore>([](const std::string&) { return kSecret; }));
    std::vector<DAHTTPCookie> changed;
    for (const auto& cookie : chromium.cookies()) {
        // Only the unpartitioned root cookies of each host.
        if (cookie.path() == "/" && !cookie.storeColumns().isPartitioned()) {
            changed.push_back(DAHTTPCookie::setPropertyForKey("new", NSHTTPCookieValue, cookie));
        }
    }
    ASSERT_EQ(changed.size(), static_cast<std::size_t>(kHosts));
    // Others of the same hosts, unchanged, make it a write of many cookies.
    for (const auto& cookie : chromium.cookies()) {
        if (cookie.path() == "/deep") {
            changed.push_back(cookie);
        }
    }
    auto missing = changed.front();
    missing = DAHTTPCookie::setPropertyForKey("nobody", NSHTTPCookieName, missing);
    changed.push_back(missing);
    for (int i = 0; changed.size() < 2100; ++i) {
        changed.push_back(changed[static_cast<std::size_t>(kHosts + i)]);
    }
    const auto outcomes = chromium.rewriteCookies(changed);
    ASSERT_EQ(outcomes.size(), changed.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (changed[i].name() == "nobody") {
            EXPECT_TRUE(outcomes[i].isUnchanged()) << i;
        } else {
            EXPECT_TRUE(outcomes[i].isChanged()) << i << " " << outcomes[i].reason();
        }
    }
    std::map<std::string, int> values;
    for (const auto& cookie : chromium.cookies()) {
        ++values[cookie.path() + (cookie.storeColumns().isPartitioned() ? " partitioned " : " ") +
                 cookie.value()];
    }
    EXPECT_EQ(values, (std::map<std::string, int>{
                          {"/ new", kHosts}, {"/ partitioned value", kHosts}, {"/deep value", kHosts}}));
}

} // namespace
