// The browsers of today's Linux desktops, each as a new user has it: its
// desktop entry where its kind of install puts it (the distribution's or
// vendor's package, flatpak, snap) and its store at the place the browser
// keeps it. The installation check finds exactly that browser — a flatpak or
// snap entry never stands for the package of the same product, nor the other
// way round — and its module reads the store, removes a cookie from it and
// inserts one into it.
#include "ChromeCookieStoreFixture.h"
#include "DABrowserInstallation.h"
#include "DABuiltInBrowsers.h"
#include "DAChromeFamily.h"
#include "DAEpiphany.h"
#include "DAKCookieJarFile.h"
#include "DAOpera.h"
#include "FirefoxCookieStoreFixture.h"
#include "SoupCookieStoreFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <ctime>
#include <set>

using namespace cookies;
using qmtest::ChromeCookieStoreFixture;

namespace {

// Selects the store format makeStore writes and the way rows() counts. Chrome and QtWebEngine
// share the cookies table, Firefox and Soup share moz_cookies, and KCookieJar is a text file
// parsed instead of queried.
enum class Store { Chrome, QtWebEngine, Firefox, Soup, KCookieJar };

// Where each kind of install puts its desktop entries ("~" for the user's).
constexpr const char* kPackages = "usr/share/applications";
// System-wide flatpak exports, written under the temporary root like the package folder.
constexpr const char* kFlatpak = "var/lib/flatpak/exports/share/applications";
// The leading ~/ sends installEntry to the home folder instead of the root.
constexpr const char* kUserFlatpak = "~/.local/share/flatpak/exports/share/applications";
// Snap's desktop entries, also written under the root.
constexpr const char* kSnap = "var/lib/snapd/desktop/applications";

// One row of the parameter table. It holds what the module must report (name, browserID, database
// path) and where installEntry puts the desktop entry that makes the browser count as installed.
struct Browser {
    const char* name;
    // Compared with the found module's ID and with the ID of each cookie it reads.
    long browserID;
    Store store;
    // The cookie database under the home folder.
    const char* database;
    // One of the folder constants above, which decides whether the entry goes under home or root.
    const char* entryFolder;
    // The entry's file name inside entryFolder; the same ID in another folder stands for another
    // install.
    const char* entryID;
    // The Name of the desktop entry (flatpaks name themselves like the package).
    const char* entryName;
};

// Lets gtest print a parameter by its name and database path in failure messages.
std::ostream& operator<<(std::ostream& stream, const Browser& browser) {
    return stream << browser.name << " at ~/" << browser.database;
}

// Some products appear more than once with different installs. Both LibreWolf rows share a name
// and ID, so the same module must follow whichever install is present to that install's database.
// The two GNOME Web rows share an entry ID and differ only in the entry's folder.
const Browser kBrowsers[] = {
    {"Google Chrome (Beta)", 1001, Store::Chrome, ".config/google-chrome-beta/Default/Cookies", kPackages,
     "google-chrome-beta.desktop", "Google Chrome (beta)"},
    {"Google Chrome (Unstable)", 1002, Store::Chrome,
     ".config/google-chrome-unstable/Default/Network/Cookies", kPackages, "google-chrome-unstable.desktop",
     "Google Chrome (unstable)"},
    {"Google Chrome (Flatpak)", 1003, Store::Chrome,
     ".var/app/com.google.Chrome/config/google-chrome/Default/Network/Cookies", kFlatpak,
     "com.google.Chrome.desktop", "Google Chrome"},
    {"Chromium (Snap)", 1004, Store::Chrome, "snap/chromium/common/chromium/Default/Cookies", kSnap,
     "chromium_chromium.desktop", "Chromium"},
    {"Chromium (Flatpak)", 1005, Store::Chrome,
     ".var/app/org.chromium.Chromium/config/chromium/Default/Cookies", kUserFlatpak,
     "org.chromium.Chromium.desktop", "Chromium"},
    {"Ungoogled Chromium (Flatpak)", 1006, Store::Chrome,
     ".var/app/io.github.ungoogled_software.ungoogled_chromium/config/chromium/Default/Cookies", kFlatpak,
     "io.github.ungoogled_software.ungoogled_chromium.desktop", "Chromium"},
    {"Brave Browser", 12, Store::Chrome, ".config/BraveSoftware/Brave-Browser/Default/Network/Cookies",
     kPackages, "brave-browser.desktop", "Brave Web Browser"},
    {"Brave Browser (Flatpak)", 1007, Store::Chrome,
     ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/Cookies", kFlatpak,
     "com.brave.Browser.desktop", "Brave Browser"},
    {"Vivaldi", 13, Store::Chrome, ".config/vivaldi/Default/Cookies", kPackages, "vivaldi-stable.desktop",
     "Vivaldi"},
    {"Microsoft Edge", 14, Store::Chrome, ".config/microsoft-edge/Default/Network/Cookies", kPackages,
     "microsoft-edge.desktop", "Microsoft Edge"},
    {"Microsoft Edge (Beta)", 1008, Store::Chrome, ".config/microsoft-edge-beta/Default/Cookies", kPackages,
     "microsoft-edge-beta.desktop", "Microsoft Edge Beta"},
    {"Microsoft Edge (Dev)", 1009, Store::Chrome, ".config/microsoft-edge-dev/Default/Cookies", kPackages,
     "microsoft-edge-dev.desktop", "Microsoft Edge Dev"},
    {"Opera", 8, Store::Chrome, ".config/opera/Network/Cookies", kPackages, "opera.desktop", "Opera"},
    {"LibreWolf", 15, Store::Firefox, ".librewolf/abc.default-default/cookies.sqlite", kPackages,
     "librewolf.desktop", "LibreWolf"},
    {"LibreWolf", 15, Store::Firefox,
     ".var/app/io.gitlab.librewolf-community/.librewolf/abc.default-default/cookies.sqlite", kFlatpak,
     "io.gitlab.librewolf-community.desktop", "LibreWolf"},
    {"Waterfox", 1010, Store::Firefox, ".waterfox/abc.default-release/cookies.sqlite", kPackages,
     "waterfox.desktop", "Waterfox"},
    {"Floorp", 1011, Store::Firefox, ".var/app/one.ablaze.floorp/.floorp/abc.default-release/cookies.sqlite",
     kFlatpak, "one.ablaze.floorp.desktop", "Floorp"},
    {"Zen Browser", 1012, Store::Firefox, ".zen/abc.Default (release)/cookies.sqlite", kPackages,
     "zen.desktop", "Zen Browser"},
    {"GNOME Web", 16, Store::Soup, ".local/share/epiphany/cookies.sqlite", kPackages,
     "org.gnome.Epiphany.desktop", "Web"},
    {"GNOME Web (Flatpak)", 1013, Store::Soup, ".var/app/org.gnome.Epiphany/data/epiphany/cookies.sqlite",
     kUserFlatpak, "org.gnome.Epiphany.desktop", "Web"},
    {"qutebrowser", 17, Store::QtWebEngine, ".local/share/qutebrowser/webengine/Cookies", kPackages,
     "org.qutebrowser.qutebrowser.desktop", "qutebrowser"},
    {"Falkon", 18, Store::QtWebEngine, ".config/falkon/profiles/default/Cookies", kPackages,
     "org.kde.falkon.desktop", "Falkon"},
    {"Konqueror", 19, Store::KCookieJar, ".local/share/kcookiejar/cookies", kPackages, "konqbrowser.desktop",
     "Konqueror"},
};

// Thirty days after program start, so every row the stores get is unexpired while the tests run;
// the restored cookie's expiry is compared with it.
const std::time_t kExpiry = std::time(nullptr) + 30 * 86400;

// Each instance starts from an empty home and root, so the only desktop entry and store that can
// be found are the ones the test writes.
class LinuxBrowsersTest : public ::testing::TestWithParam<Browser> {
  protected:
    // environment and defaults are declared after home and root, so the paths they take already
    // exist when these initializers run.
    LinuxBrowsersTest()
        : environment(home.path(), Environment::Layout::Linux, root.path()),
          defaults(home.path() / "defaults.plist") {}

    std::filesystem::path database() const { return home.path() / GetParam().database; }

    // Writes a minimal desktop entry whose Name is the product's. Since flatpaks and packages
    // share names, the check must tell installs apart by entry folder and ID.
    void installEntry() const {
        const std::string folder = GetParam().entryFolder;
        const std::string contents = std::string("[Desktop Entry]\nType=Application\nName=") +
                                     GetParam().entryName + "\nExec=browser %U\n";
        // For example, ~/.local/share/flatpak/exports/share/applications becomes
        // .local/share/flatpak/exports/share/applications under home, while usr/share/applications
        // is written under the root.
        if (folder.starts_with("~/")) {
            home.write(folder.substr(2) + "/" + GetParam().entryID, contents);
        } else {
            root.write(folder + "/" + GetParam().entryID, contents);
        }
    }

    // The store with one cookie "kept" and one "tracker" of example.com.
    void makeStore() const {
        const auto file = database();
        switch (GetParam().store) {
        case Store::Chrome:
        case Store::QtWebEngine: {
            // A Chromium profile folder holds "Preferences"; Opera's data
            // folder is its one profile.
            auto profile = file.parent_path();
            // When the database sits in a Network folder, Preferences goes one level up into the
            // profile folder; otherwise it goes beside the database.
            if (profile.filename() == "Network") {
                profile = profile.parent_path();
            }
            home.write(profile.lexically_relative(home.path()) / "Preferences", "{}");
            ChromeCookieStoreFixture store(file, GetParam().store == Store::QtWebEngine ? 18 : 24);
            for (const char* name : {"kept", "tracker"}) {
                ChromeCookieStoreFixture::Row row;
                row.name = name;
                row.expires = ChromeCookieStoreFixture::since1601(static_cast<double>(kExpiry));
                // QtWebEngine rows are stored in plain form; Chrome rows keep the fixture's
                // default encryption.
                if (GetParam().store == Store::QtWebEngine) {
                    row.encryption = ChromeCookieStoreFixture::Encryption::Plain;
                }
                store.add(row);
            }
            break;
        }
        case Store::Firefox: {
            const auto profile = file.parent_path();
            // A profiles.ini beside the profile folder names that folder, such as
            // abc.default-default, as the relative default profile, and an empty prefs.js goes
            // inside it.
            home.write((profile.parent_path() / "profiles.ini").lexically_relative(home.path()),
                       "[Profile0]\nName=default\nIsRelative=1\nPath=" + profile.filename().string() +
                           "\nDefault=1\n");
            home.write((profile / "prefs.js").lexically_relative(home.path()), "");
            qmtest::FirefoxCookieStoreFixture store(file, 17);
            for (const char* name : {"kept", "tracker"}) {
                qmtest::FirefoxCookieStoreFixture::Row row(".example.com", name);
                row.expiry = static_cast<double>(kExpiry);
                store.add(row);
            }
            break;
        }
        case Store::KCookieJar: {
            // Both lines share host, domain, path, expiry and value and differ only in the name.
            std::string text = "# KDE Cookie File v2\n#\n[example.com]\n";
            for (const char* name : {"kept", "tracker"}) {
                text += fmt::format("example.com \".example.com\" \"/\" {} 0 {} 4 value\n", kExpiry, name);
            }
            home.write(file.lexically_relative(home.path()), text);
            break;
        }
        case Store::Soup: {
            // Only name and expiry are set; the rest, including the value checked later, comes
            // from the fixture's row defaults.
            qmtest::SoupCookieStoreFixture store(file);
            for (const char* name : {"kept", "tracker"}) {
                qmtest::SoupCookieStoreFixture::Row row;
                row.name = name;
                row.expiry = kExpiry;
                store.add(row);
            }
            break;
        }
        }
    }

    // Counts cookies straight from the store file, without the module, under an SQL condition; the
    // default 1 matches every row.
    std::int64_t rows(const std::string& where = "1") const {
        if (GetParam().store == Store::KCookieJar) {
            // "1" or "name = '<name>'".
            const auto jar = DAKCookieJarFile::parse(qmtest::readFile(database()));
            // For the cookie jar, only a quoted name in the condition is used. In name = 'tracker'
            // the quotes sit at 7 and 15, so the name is the 7 characters between them; 1 has no
            // quote and counts every cookie.
            const auto quote = where.find('\'');
            const std::string name =
                quote == std::string::npos ? "" : where.substr(quote + 1, where.rfind('\'') - quote - 1);
            // A jar that fails to parse counts as no cookies.
            const auto cookies = jar ? jar->cookies() : std::vector<DAKCookieJarFile::Cookie>();
            return std::count_if(cookies.begin(), cookies.end(),
                                 [&name](const auto& cookie) { return name.empty() || cookie.name == name; });
        }
        // The Soup store uses the same moz_cookies table name as Firefox.
        const char* table = GetParam().store == Store::Chrome || GetParam().store == Store::QtWebEngine
                                ? "cookies"
                                : "moz_cookies";
        const auto result = SQLiteDatabase::open(database(), SQLiteDatabase::Mode::ReadOnly)
                                ->query(std::string("SELECT count(*) FROM ") + table + " WHERE " + where);
        // -1 marks a failed query, which none of the count checks accepts.
        return result ? std::get<std::int64_t>(result->front().front()) : -1;
    }

    // The built-in modules whose browser the installation check finds, as
    // the cookie filter keeps them.
    std::vector<DABrowserInstancePtr> installedModules() {
        std::vector<DABrowserInstancePtr> installed;
        for (auto& module : builtInBrowserInstances(environment, &defaults)) {
            // Each module is checked with an empty dictionary and the override path stored for its
            // ID, so only the desktop entries the test wrote decide the result.
            const auto record = DABrowserInstallation(environment, PropertyList::dictionary())
                                    .statusForWebBrowserNamed(
                                        *module->name(),
                                        DABrowserInstallation::overridePathForBrowserID(module->browserID()));
            // A null record or any status other than 1 leaves the module out.
            if (record != nullptr && record->installationStatus() == 1) {
                // No keyring here: values of version 10 need none.
                const auto none =
                    std::make_shared<SecretStore>([](const std::string&) { return std::nullopt; });
                // Chromium-family and Opera modules get a secret store that answers no secret for
                // any key; other modules are left as built.
                if (auto* family = dynamic_cast<DAChromeFamily*>(module.get())) {
                    family->setSecretStore(none);
                } else if (auto* opera = dynamic_cast<DAOpera*>(module.get())) {
                    opera->setSecretStore(none);
                }
                installed.push_back(module);
            }
        }
        return installed;
    }

    qmtest::TempDir home;
    qmtest::TempDir root;
    Environment environment;
    UserDefaults defaults;
};

// A count above one would mean another built-in module also claimed this single entry.
TEST_P(LinuxBrowsersTest, IsFoundAndItsStoreReadRemovedFromAndAddedTo) {
    installEntry();
    makeStore();
    const auto installed = installedModules();
    ASSERT_EQ(installed.size(), 1u) << "found " << installed.size() << " browsers, the first "
                                    << (installed.empty() ? "" : *installed.front()->name());
    const auto& module = installed.front();
    EXPECT_EQ(module->name(), GetParam().name);
    EXPECT_EQ(module->browserID(), GetParam().browserID);
    EXPECT_TRUE(module->isNativePlugin());
    // The module must report the database of this install, such as the .var/app path for a
    // flatpak, not the path a package would use.
    EXPECT_EQ(module->pathToDatabase(), database());

    auto cookies = module->cookies();
    ASSERT_EQ(cookies.size(), 2u);
    for (const auto& cookie : cookies) {
        EXPECT_EQ(cookie.browserID(), GetParam().browserID);
        EXPECT_EQ(cookie.value(), "value");
    }
    // The stores promise no order, so the tracker is taken from whichever end holds it.
    const auto tracker = cookies.front().name() == "tracker" ? cookies.front() : cookies.back();
    ASSERT_EQ(tracker.name(), "tracker");

    // deleteCookie gets the cookie stripped of the properties tied to its source, while setCookie
    // below gets the full record as read.
    const auto stripped = DAHTTPCookie::stripPropertiesUsingSource(tracker);
    EXPECT_TRUE(module->deleteCookie(stripped).isChanged());
    EXPECT_EQ(rows("name = 'tracker'"), 0);
    // Only the tracker row goes; kept stays.
    EXPECT_EQ(rows(), 1);

    // Restored as the trash restores it: the record as it was removed.
    EXPECT_TRUE(module->setCookie(tracker).isChanged());
    EXPECT_EQ(rows(), 2);
    // Writing the same record again reports no change and adds no row.
    EXPECT_TRUE(module->setCookie(tracker).isUnchanged());
    cookies = module->cookies();
    ASSERT_EQ(cookies.size(), 2u);
    const auto restored = cookies.front().name() == "tracker" ? cookies.front() : cookies.back();
    EXPECT_EQ(restored.domain(), tracker.domain());
    EXPECT_EQ(restored.value(), "value");
    EXPECT_EQ(restored.path(), "/");
    EXPECT_EQ(restored.browserID(), GetParam().browserID);
    // Within a second of kExpiry after the round trip through the store's expiry format.
    EXPECT_NEAR(restored.expiresDate()->timeIntervalSince1970(), static_cast<double>(kExpiry), 1.0);
}

// One instance per row of kBrowsers, so rows with the same name still run separately.
INSTANTIATE_TEST_SUITE_P(Browsers, LinuxBrowsersTest, ::testing::ValuesIn(kBrowsers));

// Every built-in module has an ID of its own, in the built-in ranges.
TEST(BuiltInBrowserIDs, AreUniqueAndNeverAPluginsID) {
    // A home-only environment is enough: the modules are only listed, never checked for
    // installation.
    qmtest::TempDir home;
    const Environment environment(home.path(), Environment::Layout::Linux);
    std::set<long> ids;
    std::set<std::string> names;
    for (const auto& module : builtInBrowserInstances(environment)) {
        // insert's second member is false on a repeat, so each duplicate ID or name fails with
        // that value printed.
        EXPECT_TRUE(ids.insert(module->browserID()).second) << module->browserID();
        EXPECT_TRUE(names.insert(*module->name()).second) << *module->name();
        EXPECT_FALSE(DABrowserInstance::isPluginBrowserID(module->browserID())) << *module->name();
    }
    // The built-in list must hold exactly 32 modules, each with a distinct ID and name.
    EXPECT_EQ(ids.size(), 32u);
}

// GNOME Web's rows carry libsoup's same-site codes and flags both ways;
// session cookies are refused, since libsoup drops such a row at start.
TEST(GNOMEWebStore, KeepsFlagsAndSameSiteAndRefusesSessionCookies) {
    qmtest::TempDir home;
    const Environment environment(home.path(), Environment::Layout::Linux);
    UserDefaults defaults(home.path() / "defaults.plist");
    qmtest::SoupCookieStoreFixture store(home.path() / ".local/share/epiphany/cookies.sqlite");
    qmtest::SoupCookieStoreFixture::Row row;
    // Same-site code 2 must read as strict and be written back as 2.
    row.sameSite = 2;
    row.secure = true;
    row.httpOnly = true;
    row.path = "/account";
    store.add(row);
    DAEpiphany web(environment, &defaults);
    auto cookies = web.cookies();
    ASSERT_EQ(cookies.size(), 1u);
    const auto cookie = cookies.front();
    EXPECT_EQ(cookie.sameSitePolicy(), "strict");
    EXPECT_TRUE(cookie.isSecure());
    EXPECT_TRUE(cookie.isHTTPOnly());
    EXPECT_EQ(cookie.path(), "/account");

    // Another path of the same name and host is another cookie, and
    // removing one leaves the other.
    const auto otherPath = DAHTTPCookie::setPropertyForKey("/", NSHTTPCookiePath, cookie);
    EXPECT_TRUE(web.setCookie(otherPath).isChanged());
    // The new row must carry the same-site code, both flags as 1, and the expiry of the source
    // row, which the fixture's default row sets to 2000000000.
    const auto added = store.open()->query("SELECT sameSite, isSecure, isHttpOnly, expiry FROM moz_cookies "
                                           "WHERE path = '/'");
    ASSERT_TRUE(added && added->size() == 1);
    EXPECT_EQ(added->front()[0], SQLiteDatabase::Value(std::int64_t{2}));
    EXPECT_EQ(added->front()[1], SQLiteDatabase::Value(std::int64_t{1}));
    EXPECT_EQ(added->front()[2], SQLiteDatabase::Value(std::int64_t{1}));
    EXPECT_EQ(added->front()[3], SQLiteDatabase::Value(std::int64_t{2000000000}));
    // Deleting by the stripped original removes only the /account row; the unstripped otherPath
    // then deletes the second.
    EXPECT_TRUE(web.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(cookie)).isChanged());
    EXPECT_EQ(store.count(), 1);
    EXPECT_TRUE(web.deleteCookie(otherPath).isChanged());
    EXPECT_EQ(store.count(), 0);

    qmtest::LogCapture log;
    // Only name, value and domain are given, so the cookie has no expiry. setCookie must report a
    // failure, leave the empty store unchanged and log why.
    DAHTTPCookie::Values values;
    values.name = "s";
    values.value = "v";
    values.domain = "example.com";
    const auto session = DAHTTPCookie::cookieWithValues(values);
    const auto outcome = web.setCookie(session);
    EXPECT_TRUE(outcome.isFailed());
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(log.contains("GNOME Web keeps no session cookies in its store."));
}

} // namespace
