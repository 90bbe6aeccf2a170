/*
 * Tests the installation check, which finds a browser's bundle or desktop entry under a fake root,
 * reads its version, and compares that version with a configured minimum or with a table of known
 * bad versions. compareBundleVersion is checked directly against a table of cases. FakeMac then
 * builds macOS bundles with binary Info.plist files in a temporary folder, so
 * statusForWebBrowserNamed can be checked for status, path, icon and identifier. The Linux cases
 * write desktop entries and dpkg records under a root prefix. The ModuleLists fixture passes fake
 * modules to outdatedWebBrowsers and insecureWebBrowsers, and the tests expect both results sorted
 * by name.
 */
#include "DABrowserInstallation.h"
#include "DAChromium.h"
#include "LibraryConfiguration.h"
#include "PropertyListSerialization.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <regex>

using cookies::DABrowserInstallation;
using cookies::DABrowserInstallationObject;
using cookies::DABrowserInstallationObjectPtr;
using cookies::DABrowserInstance;
using cookies::DABrowserInstancePtr;
using cookies::Environment;
using cookies::LibraryConfiguration;
using cookies::PropertyList;
using cookies::PropertyListSerialization;

namespace fs = std::filesystem;

namespace {

// The cases show that versions compare numerically per dotted component and not as text: "1.10" is
// above "1.9" and "01.2" equals "1.2". With an equal prefix the longer version is greater ("1.0"
// is below "1.0.0"). A letter suffix ranks above the bare version, and suffix letters decide
// before the digits after them ("1.0b2" is above "1.0a9"). Components too long for a 64-bit
// integer still order correctly. A missing left side equals anything, and a present left side
// beats a missing right side.
TEST(DABrowserInstallation, CompareBundleVersion) {
    struct Case {
        std::optional<std::string> a;
        std::optional<std::string> b;
        // The sign of comparing a with b: -1, 0 or 1.
        int expected;
    };
    const std::vector<Case> cases = {
        {"30.0.1599.69", "30.0.1599.101", -1},
        {"30.0.1599.101", "30.0.1599.69", 1},
        {"30.0.1599.101", "30.0.1599.101", 0},
        {"10.0", "9.2", 1},
        {"1.10", "1.9", 1},
        {"1.0", "1.0.0", -1},
        {"01.2", "1.2", 0},
        {"115.6.0esr", "115.6.0", 1},
        {"1.0b2", "1.0a9", 1},
        {"2.99999999999999999999999", "2.100000000000000000000000", -1},
        {std::nullopt, "5.0", 0},
        {std::nullopt, std::nullopt, 0},
        {"5.0", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // Absent sides print as "(null)" so a failing case can still be identified.
        EXPECT_EQ(DABrowserInstallation::compareBundleVersion(c.a, c.b), c.expected)
            << c.a.value_or("(null)") << " vs " << c.b.value_or("(null)");
    }
}

// A fake macOS machine under a temporary folder.
class FakeMac {
  public:
    // Only home is created up front; folders under root appear only as install writes bundles, so
    // an application that was never installed has no path at all.
    FakeMac() { fs::create_directories(home()); }

    fs::path root() const { return temp_.path() / "root"; }
    fs::path home() const { return temp_.path() / "home"; }
    // System paths resolve under root() and user paths under home(), so nothing on the real
    // machine is read.
    Environment environment() const { return Environment(home(), Environment::Layout::MacOS, root()); }

    // Installs a bundle at a system path; no version when `version` is empty.
    fs::path install(const std::string& systemPath, const std::string& version,
                     const std::string& identifier = "com.example.app") const {
        // relative_path drops the leading slash so the system path nests under root instead of
        // replacing it: "/Applications/X.app" becomes root/Applications/X.app.
        const fs::path bundle = root() / fs::path(systemPath).relative_path();
        fs::create_directories(bundle / "Contents/Resources");
        PropertyList info = PropertyList::dictionary();
        // Leaving the short version key out is how tests get a bundle with no version.
        if (!version.empty()) {
            info.set("CFBundleShortVersionString", version);
        }
        info.set("CFBundleIdentifier", identifier);
        // The icon is named without an extension; the status test expects the check to resolve it
        // to Contents/Resources/icon.icns, which is the file written next.
        info.set("CFBundleIconFile", "icon");
        // This path is built by string concatenation relative to the temp folder, so systemPath
        // must begin with a slash to match the bundle path above.
        temp_.write("root" + systemPath + "/Contents/Resources/icon.icns", "icns");
        EXPECT_TRUE(PropertyListSerialization::writeToFile(info, bundle / "Contents/Info.plist",
                                                           PropertyListSerialization::Format::Binary));
        return bundle;
    }
    fs::path installApplication(const std::string& name, const std::string& version,
                                const std::string& identifier = "com.example.app") const {
        return install("/Applications/" + name + ".app", version, identifier);
    }

  private:
    qmtest::TempDir temp_;
};

// Builds the name-to-minimum-version dictionary that the check's constructor takes.
PropertyList minimums(std::initializer_list<std::pair<const char*, const char*>> entries) {
    PropertyList dictionary = PropertyList::dictionary();
    for (const auto& [name, version] : entries) {
        dictionary.set(name, version);
    }
    return dictionary;
}

// Status is 1 when the installed version is at least the minimum and 0 when it is older. A bundle
// without a version gets status 1 and no actual version.
TEST(DABrowserInstallation, StatusFollowsTheMinimumVersion) {
    struct Case {
        const char* what;
        const char* installed; // empty: the bundle has no version
        std::optional<std::string> expectedActual;
        std::int64_t status;
    };
    // In the first case the last component "69" sorts after "101" as text but is smaller as a
    // number, so the status is 0.
    const std::vector<Case> cases = {
        {"older build number, shorter digits", "30.0.1599.69", "30.0.1599.69", 0},
        {"equal to the minimum", "30.0.1599.101", "30.0.1599.101", 1},
        {"newer major version", "31.0", "31.0", 1},
        {"no version string", "", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh FakeMac for each case keeps one case's bundle from leaking into the next.
        FakeMac mac;
        const fs::path app = mac.installApplication("Google Chrome", c.installed, "com.google.Chrome");
        const DABrowserInstallation check(mac.environment(), minimums({{"Google Chrome", "30.0.1599.101"}}));
        const auto record = check.statusForWebBrowserNamed("Google Chrome");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->applicationName(), "Google Chrome");
        EXPECT_EQ(record->applicationPath(), app);
        EXPECT_EQ(record->applicationIcon(), app / "Contents/Resources/icon.icns");
        EXPECT_EQ(record->identifier(), "com.google.Chrome");
        EXPECT_EQ(record->expectedVersion(), "30.0.1599.101");
        EXPECT_EQ(record->actualVersion(), c.expectedActual);
        EXPECT_EQ(record->installationStatus(), c.status);
        // The minimum-version check leaves the update address unset; only insecureWebBrowsers
        // fills it, as ModuleLists shows.
        EXPECT_FALSE(record->criticalUpdateURL());
    }
}

// A browser that is absent from the minimums gets no expected version and counts as supported even
// at "0.1".
TEST(DABrowserInstallation, WithoutAConfiguredMinimumEveryVersionIsSupported) {
    FakeMac mac;
    mac.installApplication("Camino", "0.1");
    const DABrowserInstallation check(mac.environment(), minimums({{"Safari", "13.0"}}));
    const auto record = check.statusForWebBrowserNamed("Camino");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->expectedVersion());
    EXPECT_EQ(record->installationStatus(), 1);
}

// When the full name has no bundle, the check tries the name's words in order and takes the first
// that is installed. "Mozilla" has no bundle and "Firefox" does, so "Browser" is never reached.
// The minimum then comes from the word's entry, 100.0, so 90.0 is outdated even though the full
// name's minimum of 1.0 would pass.
TEST(DABrowserInstallation, FallsBackToTheFirstWordThatIsFound) {
    FakeMac mac;
    const fs::path firefox = mac.installApplication("Firefox", "90.0");
    mac.installApplication("Browser", "1.0");
    const DABrowserInstallation check(mac.environment(),
                                      minimums({{"Mozilla Firefox Browser", "1.0"}, {"Firefox", "100.0"}}));

    const auto record = check.statusForWebBrowserNamed("Mozilla Firefox Browser");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->applicationName(), "Firefox");
    EXPECT_EQ(record->applicationPath(), firefox);
    EXPECT_EQ(record->expectedVersion(), "100.0") << "the minimum is looked up under the word";
    EXPECT_EQ(record->installationStatus(), 0);

    // Neither word is installed here, and an empty name has no words, so neither call yields a
    // record.
    EXPECT_FALSE(check.statusForWebBrowserNamed("Opera Next"));
    EXPECT_FALSE(check.statusForWebBrowserNamed(""));
}

// An override path replaces the application lookup and is also resolved under the root prefix, so
// the installed application's 99.0 plays no part.
TEST(DABrowserInstallation, OverridePathsAreTakenUnderTheRootPrefix) {
    FakeMac mac;
    mac.installApplication("Adobe Flash Player", "99.0");
    const DABrowserInstallation check(mac.environment(), minimums({{"Adobe Flash Player", "11.0"}}));
    const fs::path overridePath = "/Library/Internet Plug-Ins/Flash Player.plugin";

    // With the override missing there is no fallback to the /Applications bundle.
    EXPECT_FALSE(check.statusForWebBrowserNamed("Adobe Flash Player", overridePath))
        << "a missing override path gives no record even though the application is installed";

    const fs::path plugin =
        mac.install(overridePath.string(), "10.3.183.90", "com.macromedia.Flash Player.plugin");
    const auto record = check.statusForWebBrowserNamed("Adobe Flash Player", overridePath);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->applicationName(), "Adobe Flash Player");
    EXPECT_EQ(record->applicationPath(), plugin);
    EXPECT_EQ(record->actualVersion(), "10.3.183.90");
    EXPECT_EQ(record->installationStatus(), 0);
}

// On Linux the record's path is the desktop entry. The executable is the first word of Exec,
// without the %U argument, and the identifier is the entry's file stem. The version comes from the
// dpkg status with the "-1" revision stripped, and the package is matched through its .list file
// naming the executable. Since 79 is below 80, the status is 0.
TEST(DABrowserInstallation, ReadsLinuxDesktopEntries) {
    qmtest::TempDir temp;
    const fs::path root = temp.path() / "root";
    const fs::path entry =
        temp.write("root/usr/share/applications/chromium.desktop",
                   "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n");
    const fs::path executable = temp.write("root/usr/bin/chromium", "#!/bin/sh\nexit 0\n");
    // owner_all gives the owner read, write and execute permission on the script.
    fs::permissions(executable, fs::perms::owner_all);
    temp.write("root/var/lib/dpkg/status",
               "Package: chromium\nStatus: install ok installed\nVersion: 79.0.3945.130-1\n");
    temp.write("root/var/lib/dpkg/info/chromium.list", "/usr/bin/chromium\n");
    const DABrowserInstallation check(Environment(temp.path() / "home", Environment::Layout::Linux, root),
                                      minimums({{"Chromium", "80.0"}}));
    const auto record = check.statusForWebBrowserNamed("Chromium");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->applicationPath(), entry);
    EXPECT_EQ(record->applicationExecutable(), executable);
    EXPECT_EQ(record->identifier(), "chromium");
    EXPECT_EQ(record->actualVersion(), "79.0.3945.130");
    EXPECT_EQ(record->installationStatus(), 0);
}

// Without an installation that records it, the version is the one the
// profile last recorded; the installation's wins when there is one.
TEST(DABrowserInstallation, FallsBackToTheProfilesVersion) {
    // Until a "Last Version" file exists in the profile folder nothing supplies a version. That
    // file's 79.0.3945.130 is then compared with 80.0, giving status 0. Once a dpkg package lists
    // the desktop entry among its files, that package's 81.0 replaces the profile's value.
    qmtest::TempDir temp;
    const fs::path root = temp.path() / "root";
    temp.write("root/usr/share/applications/chromium.desktop",
               "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n");
    // An empty, non-executable file is enough here; the version never comes from running it.
    temp.write("root/usr/bin/chromium", "");
    const Environment environment(temp.path() / "home", Environment::Layout::Linux, root);
    cookies::UserDefaults defaults(temp.path() / "defaults.plist");
    cookies::DAChromium chromium(environment, &defaults);
    const DABrowserInstallation check(environment, minimums({{"Chromium", "80.0"}}));
    // statusOfModule still returns a record without any version, since the result is dereferenced
    // directly.
    EXPECT_FALSE(check.statusOfModule(chromium)->actualVersion());

    temp.write("home/.config/chromium/Last Version", "79.0.3945.130");
    const auto record = check.statusOfModule(chromium);
    EXPECT_EQ(record->actualVersion(), "79.0.3945.130");
    EXPECT_EQ(record->installationStatus(), 0);

    temp.write("root/var/lib/dpkg/status",
               "Package: chromium\nStatus: install ok installed\nVersion: 81.0-1\n");
    temp.write("root/var/lib/dpkg/info/chromium.list", "/usr/share/applications/chromium.desktop\n");
    EXPECT_EQ(check.statusOfModule(chromium)->actualVersion(), "81.0");
}

// The description holds the object's address in hex, the name, the version from the sixth
// constructor argument ("(null)" when absent) and the status.
TEST(DABrowserInstallationObject, Description) {
    const DABrowserInstallationObject known("Google Chrome", std::nullopt, "/Applications/Google Chrome.app",
                                            0, "30.0.1599.101", "30.0.1599.69", "com.google.Chrome");
    EXPECT_TRUE(
        std::regex_match(known.description(), std::regex("DABrowserInstallationObject <0x[0-9a-f]+> Name: "
                                                         "Google Chrome, Version: 30.0.1599.69, Status: 0")))
        << known.description();
    const DABrowserInstallationObject unknown("Camino", std::nullopt, "/Applications/Camino.app", 1,
                                              std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(unknown.description().ends_with("Name: Camino, Version: (null), Status: 1"))
        << unknown.description();
}

// A module that only has a name and an ID.
class FakeModule : public DABrowserInstance {
  public:
    // Only the name and ID are overridden, so every other behaviour comes from the base class.
    FakeModule(Environment environment, std::string name, long id)
        : DABrowserInstance(std::move(environment)), name_(std::move(name)), id_(id) {}
    std::optional<std::string> name() const override { return name_; }
    long browserID() const override { return id_; }

  private:
    std::string name_;
    long id_;
};

// Keeps result order, so comparing these lists also checks the sorting.
std::vector<std::string> namesOf(const std::vector<DABrowserInstallationObjectPtr>& records) {
    std::vector<std::string> names;
    for (const auto& record : records) {
        names.push_back(record->applicationName());
    }
    return names;
}

// Modules of a fake machine: outdated Chrome, Chromium and Flash plug-in, a
// current Opera, a Safari that is not installed and a nameless module. The
// Flash Player application is current, but for its module the plug-in counts.
class ModuleLists : public ::testing::Test {
  protected:
    // The guard makes sure the library configuration sets minimums above 1.0, so the 1.0 installs
    // are outdated and 9999.0 counts as current. The application at 9999.0 is current, but the
    // plug-in bundle at the override path is 1.0.
    void SetUp() override {
        const PropertyList& support = LibraryConfiguration::value(LibraryConfiguration::kBrowserSupport);
        for (const char* name : {"Google Chrome", "Chromium", "Opera", "Adobe Flash Player"}) {
            ASSERT_EQ(DABrowserInstallation::compareBundleVersion(support[name].stringValue(), "1.0"), 1)
                << "the configuration names a minimum above 1.0 for " << name;
        }
        mac_.installApplication("Google Chrome", "1.0");
        mac_.installApplication("Chromium", "1.0");
        mac_.installApplication("Opera", "9999.0");
        mac_.installApplication("Adobe Flash Player", "9999.0");
        mac_.install("/Library/Internet Plug-Ins/Flash Player.plugin", "1.0");
        const Environment environment = mac_.environment();
        // The modules are listed out of name order so the results' sorting is actually exercised;
        // the base instance has no name.
        modules_ = {
            std::make_shared<FakeModule>(environment, "Opera", 11),
            std::make_shared<FakeModule>(environment, "Google Chrome", 2),
            std::make_shared<FakeModule>(environment, "Safari", 3),
            std::make_shared<FakeModule>(environment, "Adobe Flash Player", 9),
            std::make_shared<FakeModule>(environment, "Chromium", 4),
            std::make_shared<DABrowserInstance>(environment),
        };
    }

    FakeMac mac_;
    std::vector<DABrowserInstancePtr> modules_;
};

TEST_F(ModuleLists, OutdatedBrowsersSortedByName) {
    // The current module, the one that is not installed and the nameless one drop out, leaving
    // three sorted alphabetically.
    const auto outdated = DABrowserInstallation::outdatedWebBrowsers(modules_);
    EXPECT_EQ(namesOf(outdated),
              (std::vector<std::string>{"Adobe Flash Player", "Chromium", "Google Chrome"}));
    for (const auto& record : outdated) {
        EXPECT_EQ(record->installationStatus(), 0);
        EXPECT_FALSE(record->criticalUpdateURL());
    }
    // The plug-in module's record points at the plug-in bundle, not the current application, which
    // is why that module counts as outdated.
    EXPECT_EQ(outdated.front()->applicationPath().filename(), "Flash Player.plugin");
}

// A module is insecure when its installed version is below the table's "Version"; an equal version
// does not count. Here 9999.0 is below 10000.0 and 1.0 is below 1.0.1, while 1.0 against 1.0 and a
// module that is not installed are left out.
TEST_F(ModuleLists, InsecureBrowsersCarryTheirUpdateAddress) {
    const auto entry = [](const char* version, const char* url) {
        PropertyList value = PropertyList::dictionary();
        value.set("Version", version);
        value.set("URL", url);
        return value;
    };
    PropertyList badVersions = PropertyList::dictionary();
    badVersions.set("Opera", entry("10000.0", "https://opera.example/update"));
    badVersions.set("Chromium", entry("1.0", "https://chromium.example/update")); // equal: not insecure
    badVersions.set("Adobe Flash Player",
                    entry("1.0.1", "https://flash.example/update"));           // the plug-in's 1.0
    badVersions.set("Safari", entry("99.0", "https://safari.example/update")); // not installed

    const auto insecure = DABrowserInstallation::insecureWebBrowsers(modules_, badVersions);
    ASSERT_EQ(namesOf(insecure), (std::vector<std::string>{"Adobe Flash Player", "Opera"}));
    EXPECT_EQ(insecure[0]->criticalUpdateURL(), "https://flash.example/update");
    EXPECT_EQ(insecure[1]->criticalUpdateURL(), "https://opera.example/update");
    // 9999.0 meets that module's configured minimum, so the status stays 1 although the module is
    // insecure.
    EXPECT_EQ(insecure[1]->installationStatus(), 1) << "insecure and outdated are separate questions";

    // A table that is empty or not a dictionary marks nothing insecure.
    EXPECT_TRUE(DABrowserInstallation::insecureWebBrowsers(modules_, PropertyList()).empty());
    EXPECT_TRUE(DABrowserInstallation::insecureWebBrowsers(modules_, PropertyList::dictionary()).empty());
}

} // namespace
