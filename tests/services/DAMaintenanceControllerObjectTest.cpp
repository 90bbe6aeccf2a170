/*
 * Checks how DAMaintenanceControllerObject turns a manifest location into a concrete path. A
 * %NAME_PROFILE_DIR% placeholder becomes the folder of the matching module's database. A leading ~
 * becomes the environment's home, and a trailing slash marks the entry as recursive. FakeModule
 * supplies fixed names and database paths. One test uses a real DAChrome whose database moves into
 * a Network subfolder. The last test covers how a placeholder is built from a module name and the
 * shape of description().
 */
#include "DAMaintenanceControllerObject.h"
#include "DAChrome.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <regex>

using namespace cookies;
namespace fs = std::filesystem;

namespace {

// A module with a fixed name and database path.
class FakeModule : public DABrowserInstance {
  public:
    // The base gets an environment rooted at a folder that does not exist, and the fake answers
    // only through the two overrides below.
    FakeModule(std::string name, std::optional<fs::path> database)
        : DABrowserInstance(Environment("/nonexistent", Environment::Layout::Linux)), name_(std::move(name)),
          database_(std::move(database)) {}
    std::optional<std::string> name() const override { return name_; }
    // A nullopt here leaves that module's placeholder unreplaced, as the
    // "%GOOGLE_CHROME_PROFILE_DIR%" case shows.
    std::optional<fs::path> pathToDatabase() override { return database_; }

  private:
    std::string name_;
    std::optional<fs::path> database_;
};

class DAMaintenanceControllerObjectTest : public ::testing::Test {
  protected:
    qmtest::TempDir home;
    Environment environment{home.path(), Environment::Layout::Linux};
};

TEST_F(DAMaintenanceControllerObjectTest, PlaceholdersBecomeTheFolderOfTheModulesDatabase) {
    const std::vector<DABrowserInstancePtr> modules = {
        std::make_shared<FakeModule>("WhiteHat Aviator", "/data/aviator/Default/Cookies"),
        std::make_shared<FakeModule>("Mozilla Firefox", "/data/ff/abc.default/cookies.sqlite"),
        std::make_shared<FakeModule>("Google Chrome", std::nullopt),
        // Only Chrome-family modules step out of a "Network" folder.
        std::make_shared<FakeModule>("Opera", "/data/opera/Network/Cookies"),
    };
    // The expected results of the ~ cases are built from this home path.
    const std::string h = home.path().string();
    struct Case {
        std::string location;
        std::string expected;
        bool recursive;
    };
    // In every case, recursive is true exactly when the location ends in '/'. For example,
    // "%MOZILLA_FIREFOX_PROFILE_DIR%/storage/default/" becomes the parent of cookies.sqlite plus
    // "/storage/default/", and is recursive. Each occurrence of a placeholder is replaced, as the
    // two joined by ':' show. Only a leading ~ is expanded, so "/var/tmp/x~/" stays as it is. A
    // bare "~" becomes the home itself.
    const std::vector<Case> cases = {
        {"%WHITEHAT_AVIATOR_PROFILE_DIR%/History", "/data/aviator/Default/History", false},
        {"%MOZILLA_FIREFOX_PROFILE_DIR%/storage/default/", "/data/ff/abc.default/storage/default/", true},
        {"%MOZILLA_FIREFOX_PROFILE_DIR%/a:%MOZILLA_FIREFOX_PROFILE_DIR%/b",
         "/data/ff/abc.default/a:/data/ff/abc.default/b", false},
        // No database path: the placeholder stays and names nothing.
        {"%GOOGLE_CHROME_PROFILE_DIR%/History", "%GOOGLE_CHROME_PROFILE_DIR%/History", false},
        // Not a module of the list.
        {"%CHROMIUM_PROFILE_DIR%/Local Storage/", "%CHROMIUM_PROFILE_DIR%/Local Storage/", true},
        // The placeholder is case-sensitive.
        {"%Mozilla_Firefox_PROFILE_DIR%/x", "%Mozilla_Firefox_PROFILE_DIR%/x", false},
        {"%OPERA_PROFILE_DIR%/History", "/data/opera/Network/History", false},
        {"~/Library/Caches/com.apple.Safari/", h + "/Library/Caches/com.apple.Safari/", true},
        {"~/Downloads", h + "/Downloads", false},
        {"~", h, false},
        {"/var/tmp/x~/", "/var/tmp/x~/", true},
    };
    // Each case also passes task 2 through, so task() must return it unchanged; `<< c.location`
    // labels any failing case.
    for (const auto& c : cases) {
        const auto object =
            DAMaintenanceControllerObject::initWithLocation(c.location, 2, modules, environment);
        EXPECT_EQ(object.location(), c.expected) << c.location;
        EXPECT_EQ(object.recursive(), c.recursive) << c.location;
        EXPECT_EQ(object.task(), 2u);
    }
}

// Uses a real DAChrome with a "Default" profile, so pathToDatabase() depends on which cookie file
// exists on disk.
TEST_F(DAMaintenanceControllerObjectTest, ChromeProfilesAreNamedEvenWhenTheDatabaseIsInTheirNetworkFolder) {
    UserDefaults defaults(home.path() / "prefs.plist");
    home.write(".config/google-chrome/Default/Preferences", "{}");
    const std::vector<DABrowserInstancePtr> modules = {std::make_shared<DAChrome>(environment, &defaults)};
    const auto profile = home.path() / ".config/google-chrome/Default";

    // An older profile keeps "Cookies" in the profile folder itself.
    EXPECT_EQ(DAMaintenanceControllerObject("%GOOGLE_CHROME_PROFILE_DIR%/History", 3, modules, environment)
                  .location(),
              (profile / "History").string());

    // Once Network/Cookies exists, the database is found there. The placeholder still names the
    // profile folder Default, not Default/Network.
    home.write(".config/google-chrome/Default/Network/Cookies", "");
    ASSERT_EQ(modules[0]->pathToDatabase(), profile / "Network/Cookies");
    EXPECT_EQ(DAMaintenanceControllerObject("%GOOGLE_CHROME_PROFILE_DIR%/History", 3, modules, environment)
                  .location(),
              (profile / "History").string());
    // A trailing slash survives the substitution and makes the object recursive.
    const DAMaintenanceControllerObject folder("%GOOGLE_CHROME_PROFILE_DIR%/Local Storage/", 2, modules,
                                               environment);
    EXPECT_EQ(folder.location(), profile.string() + "/Local Storage/");
    EXPECT_TRUE(folder.recursive());
}

// The name is upper-cased, spaces become underscores, and the result is wrapped as
// %…_PROFILE_DIR%. For example, "Adobe Flash Player" becomes "%ADOBE_FLASH_PLAYER_PROFILE_DIR%".
TEST_F(DAMaintenanceControllerObjectTest, PlaceholderNamesAndDescription) {
    EXPECT_EQ(DAMaintenanceControllerObject::placeholderForName("Google Chrome"),
              "%GOOGLE_CHROME_PROFILE_DIR%");
    EXPECT_EQ(DAMaintenanceControllerObject::placeholderForName("iCab"), "%ICAB_PROFILE_DIR%");
    EXPECT_EQ(DAMaintenanceControllerObject::placeholderForName("Adobe Flash Player"),
              "%ADOBE_FLASH_PLAYER_PROFILE_DIR%");

    // With no modules at all, the ~ is still expanded.
    const DAMaintenanceControllerObject object("~/Downloads/", 4, {}, environment);
    const std::string description = object.description();
    // The object's address differs on every run, so the description is matched by a regular
    // expression rather than compared as a string.
    EXPECT_TRUE(
        std::regex_match(description, std::regex("DAMaintenanceControllerObject <0x[0-9a-f]+ location: " +
                                                 home.path().string() + "/Downloads/ task: 4>")))
        << description;
}

} // namespace
