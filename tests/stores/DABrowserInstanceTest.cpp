/*
 * Tests the browser module base class and several built-in modules. They cover registry order with
 * IDs, profile preference keys, profile choice and fallback, store paths for each layout, version
 * and icon taken from the installation check, and directory enumeration. Each test gets a
 * temporary home and a defaults file inside it. The Linux and macOS environments share that home
 * and differ only in layout.
 */
#include "DABrowserInstance.h"
#include "DABuiltInBrowsers.h"
#include "DAChrome.h"
#include "DAFirefox.h"
#include "DAFlash.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using namespace cookies;

namespace {

class ModulesTest : public ::testing::Test {
  protected:
    qmtest::TempDir home;
    // The defaults file lives in the temporary home, so profile choices last only for one test.
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment linux{home.path(), Environment::Layout::Linux};
    Environment mac{home.path(), Environment::Layout::MacOS};
};

TEST_F(ModulesTest, BuiltInRegistryOrderNamesAndIDs) {
    // IDs are not in registry order, so the test pins both. Later tests depend on these positions:
    // index 1 is Chrome and index 3 is Chromium.
    const auto modules = builtInBrowserInstances(linux, &defaults);
    std::vector<std::pair<long, std::string>> seen;
    for (const auto& module : modules) {
        seen.emplace_back(module->browserID(), module->name().value_or(""));
        // Every built-in module reports isNativePlugin as true and holds no cookies until a store
        // is read.
        EXPECT_TRUE(module->isNativePlugin());
        EXPECT_TRUE(module->cookies().empty()) << "no store is read yet";
    }
    const std::vector<std::pair<long, std::string>> expected = {{2, "Mozilla Firefox"},
                                                                {3, "Google Chrome"},
                                                                {1, "Safari"},
                                                                {4, "Chromium"},
                                                                {5, "Camino"},
                                                                {9, "Adobe Flash Player"},
                                                                {6, "Roccat"},
                                                                {7, "iCab"},
                                                                {10, "Microsoft Silverlight"},
                                                                {8, "Opera"},
                                                                {11, "WhiteHat Aviator"},
                                                                {12, "Brave Browser"},
                                                                {13, "Vivaldi"},
                                                                {14, "Microsoft Edge"},
                                                                {15, "LibreWolf"},
                                                                {16, "GNOME Web"},
                                                                {17, "qutebrowser"},
                                                                {18, "Falkon"},
                                                                {19, "Konqueror"},
                                                                {1001, "Google Chrome (Beta)"},
                                                                {1002, "Google Chrome (Unstable)"},
                                                                {1003, "Google Chrome (Flatpak)"},
                                                                {1004, "Chromium (Snap)"},
                                                                {1005, "Chromium (Flatpak)"},
                                                                {1006, "Ungoogled Chromium (Flatpak)"},
                                                                {1007, "Brave Browser (Flatpak)"},
                                                                {1008, "Microsoft Edge (Beta)"},
                                                                {1009, "Microsoft Edge (Dev)"},
                                                                {1010, "Waterfox"},
                                                                {1011, "Floorp"},
                                                                {1012, "Zen Browser"},
                                                                {1013, "GNOME Web (Flatpak)"}};
    EXPECT_EQ(seen, expected);
}

// The key is "kCurrent", then the module name without spaces, then "Profile".
TEST_F(ModulesTest, ProfilePreferenceKeysDropSpaces) {
    EXPECT_EQ(DAChrome(linux, &defaults).userProfilePreferenceKey(), "kCurrentGoogleChromeProfile");
    EXPECT_EQ(DAFirefox(linux, &defaults).userProfilePreferenceKey(), "kCurrentMozillaFirefoxProfile");
    const auto modules = builtInBrowserInstances(linux, &defaults);
    EXPECT_EQ(modules[3]->userProfilePreferenceKey(), "kCurrentChromiumProfile");
}

// A module without profiles ignores the chosen profile and leaves the defaults untouched; reading
// the profile back gives nothing and logs a message.
TEST_F(ModulesTest, ModulesWithoutProfilesLeaveTheDefaultsAlone) {
    DAFlash flash(linux, &defaults);
    flash.setActiveUserProfile("Default");
    EXPECT_TRUE(defaults.objectForKey(flash.userProfilePreferenceKey()).isNone());
    // The capture starts after the set call, so only the log from the read is checked.
    qmtest::LogCapture log;
    EXPECT_FALSE(flash.activeUserProfile().has_value());
    EXPECT_TRUE(log.contains("doesn't seem to provide any valid profiles"));
}

// A Preferences file makes a folder count as a profile. The database path prefers Network/Cookies
// once it exists, and otherwise uses Cookies directly in the profile even if that file is absent.
// When the stored profile's folder is gone, reading falls back to the first profile, logs it and
// clears the stored key.
TEST_F(ModulesTest, ADisappearedProfileFallsBackToTheFirstAndIsForgotten) {
    home.write(".config/google-chrome/Profile 1/Preferences", "{}");
    DAChrome chrome(linux, &defaults);
    chrome.setActiveUserProfile("Profile 1");
    EXPECT_EQ(chrome.activeUserProfile(), "Profile 1");
    EXPECT_EQ(chrome.pathToDatabase(), home.path() / ".config/google-chrome/Profile 1/Cookies");
    home.write(".config/google-chrome/Profile 1/Network/Cookies", "");
    EXPECT_EQ(chrome.pathToDatabase(), home.path() / ".config/google-chrome/Profile 1/Network/Cookies");

    // Setting a missing profile is accepted; the check only happens when the profile is read back.
    chrome.setActiveUserProfile("Gone");
    qmtest::LogCapture log;
    EXPECT_EQ(chrome.activeUserProfile(), "Profile 1");
    EXPECT_TRUE(log.contains("[DAChrome] Custom browser profile \"Gone\" has disappeared"));
    EXPECT_TRUE(defaults.objectForKey("kCurrentGoogleChromeProfile").isNone());
}

// Each layout puts the Firefox profile under its own folder, found through prefs.js. The profile's
// label is the part after the dot and is empty when there is no dot. Flash stores use fixed paths
// for each layout.
TEST_F(ModulesTest, LayoutsPlaceTheStores) {
    home.write("Library/Application Support/Firefox/Profiles/ab12cd34.default/prefs.js", "");
    home.write(".mozilla/firefox/zz99.default-esr/prefs.js", "");
    EXPECT_EQ(DAFirefox(mac, &defaults).pathToDatabase(),
              home.path() / "Library/Application Support/Firefox/Profiles/ab12cd34.default/cookies.sqlite");
    EXPECT_EQ(DAFirefox(linux, &defaults).pathToDatabase(),
              home.path() / ".mozilla/firefox/zz99.default-esr/cookies.sqlite");
    EXPECT_EQ(DAFirefox(linux, &defaults).localizableNameForProfileFolderNamed("ab12cd34.default"),
              "default");
    EXPECT_EQ(DAFirefox(linux, &defaults).localizableNameForProfileFolderNamed("nodot"), "");
    EXPECT_EQ(DAFlash(mac, &defaults).pathToDatabase(),
              home.path() / "Library/Preferences/Macromedia/Flash Player/#SharedObjects");
    EXPECT_EQ(DAFlash(linux, &defaults).pathToDatabase(),
              home.path() / ".macromedia/Flash_Player/#SharedObjects");
}

// The base class has ID -1, no cookies and no icon, and deleteCookie only logs that a subclass is
// needed.
TEST_F(ModulesTest, TheBaseClassDoesNothingButSayingSo) {
    DABrowserInstance base(linux, &defaults);
    EXPECT_EQ(base.browserID(), -1);
    EXPECT_EQ(base.numberOfCookies(), 0u);
    EXPECT_FALSE(base.icon().has_value());
    qmtest::LogCapture log;
    (void)base.deleteCookie(*DAHTTPCookie::createCookieWithURL("example.com", "n", 1, "v", 1, false));
    EXPECT_TRUE(
        log.contains("DABrowserInstance: Calling \"deleteCookie:\" on this particular superclass will do "
                     "nothing. You must use a subclass."));
    // The description prints the -1 ID as an unsigned 64-bit value and the missing name as
    // "(null)".
    EXPECT_NE(base.description().find("(null), Native: 0, ID: 18446744073709551615, 0 cookies)"),
              std::string::npos);
}

// A Chromium bundle under root with an XML plist supplies the version and an icon resolved with
// the .icns extension. No Chrome bundle is written, so its version and icon are both empty.
TEST_F(ModulesTest, VersionAndIconComeFromTheInstallationCheck) {
    qmtest::TempDir root;
    const Environment withApps(home.path(), Environment::Layout::MacOS, root.path());
    root.write("Applications/Chromium.app/Contents/Info.plist",
               R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
               R"(<key>CFBundleShortVersionString</key><string>120.0.6099.71</string>)"
               R"(<key>CFBundleIdentifier</key><string>org.chromium.Chromium</string>)"
               R"(<key>CFBundleIconFile</key><string>app</string></dict></plist>)");
    root.write("Applications/Chromium.app/Contents/Resources/app.icns", "icon");
    const auto modules = builtInBrowserInstances(withApps, &defaults);
    const auto& chromium = modules[3];
    EXPECT_EQ(chromium->version(), "120.0.6099.71");
    EXPECT_EQ(chromium->icon(), root.path() / "Applications/Chromium.app/Contents/Resources/app.icns");
    const auto& chrome = modules[1];
    EXPECT_FALSE(chrome->version().has_value());
    EXPECT_FALSE(chrome->icon().has_value()) << "not installed";
}

// Entries whose names start with a dot are skipped, and a hidden directory is not entered. The
// enumeration recurses and yields both directories and files, and the names are sorted so the test
// does not depend on enumeration order.
TEST_F(ModulesTest, DirectoryEnumerationSkipsHiddenEntries) {
    home.write(".macromedia/Flash_Player/#SharedObjects/ABCD/example.com/a.sol", "x");
    home.write(".macromedia/Flash_Player/#SharedObjects/.hidden/secret.sol", "x");
    home.write(".macromedia/Flash_Player/#SharedObjects/ABCD/.DS_Store", "x");
    DAFlash flash(linux, &defaults);
    std::vector<std::string> names;
    for (const auto& entry : flash.directoryEnumerator()) {
        names.push_back(entry.filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ABCD", "a.sol", "example.com"}));
}

} // namespace
