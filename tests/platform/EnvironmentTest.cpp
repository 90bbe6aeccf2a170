/*
 * Checks cookies::Environment's folder layouts for the macOS and Linux styles, tilde expansion,
 * building from process variables and layout names, and also cookies::Bundle's resource lookup.
 * Most environments are built from an explicit home, layout, root and, for Linux, a variable map,
 * so they never read the process. The one test that reads real variables uses ScopedVariables to
 * set them and then restore them.
 */
#include "Environment.h"
#include "Bundle.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using cookies::Environment;

namespace {

// rooted() puts the root in front of absolute paths, so a root of "/" leaves them unchanged. In
// the Linux layout an absolute XDG_DATA_HOME is used, while a relative XDG_CONFIG_HOME is ignored
// in favour of the home-based default .config.
TEST(Environment, FoldersOfEachLayout) {
    const Environment mac("/home/u", Environment::Layout::MacOS, "/tmp/root");
    EXPECT_EQ(mac.programDataFolder(), "/home/u/Library/Application Support/Quillmoor 2");
    EXPECT_EQ(mac.preferencesFile(), "/home/u/Library/Preferences/de.orrindale.quillmoor.plist");
    EXPECT_EQ(mac.crashLogsFolder(), "/home/u/Library/Logs/DiagnosticReports");
    EXPECT_EQ(mac.rooted("/Applications/Safari.app"), "/tmp/root/Applications/Safari.app");

    const Environment linux("/home/u", Environment::Layout::Linux, "/",
                            {{"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "relative/ignored"}});
    EXPECT_EQ(linux.programDataFolder(), "/data/Quillmoor 2");
    EXPECT_EQ(linux.configHome(), "/home/u/.config");
    EXPECT_EQ(linux.crashLogsFolder(), "/home/u/.local/state/Quillmoor 2/DiagnosticReports");
    EXPECT_EQ(linux.rooted("/usr/share/applications"), "/usr/share/applications");
}

// Only a leading '~', either alone or followed by '/', expands. A tilde later in the path, or one
// followed by a user name, is left as written.
TEST(Environment, TildeExpansion) {
    const Environment env("/home/u", Environment::Layout::MacOS);
    EXPECT_EQ(env.expandTilde("~"), "/home/u");
    EXPECT_EQ(env.expandTilde("~/Library/Cookies"), "/home/u/Library/Cookies");
    EXPECT_EQ(env.expandTilde("/abs/~/x"), "/abs/~/x");
    EXPECT_EQ(env.expandTilde("~other/x"), "~other/x");
}

// Sets environment variables for one test and puts the old values back.
class ScopedVariables {
  public:
    // Saves the prior values in the given order and restores them from that list, so variables
    // that were unset come back unset.
    explicit ScopedVariables(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ~ScopedVariables() {
        for (auto& [name, value] : saved_) {
            apply(name, value);
        }
    }

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// With the home overridden through process variables, dataHome is the new home's .local/share even
// though XDG_DATA_HOME is set. The layout and the root are taken from the other two variables.
TEST(Environment, AnOverriddenHomeIgnoresTheProcessXDGFolders) {
    qmtest::TempDir dir;
    ScopedVariables vars({{"QUILLMOOR_HOME", dir.path().string()},
                          {"QUILLMOOR_LAYOUT", "macos"},
                          {"QUILLMOOR_ROOT", "/opt/fake-root"},
                          {"XDG_DATA_HOME", "/real/user/data"}});
    const Environment env = Environment::fromProcess();
    EXPECT_EQ(env.home(), dir.path());
    EXPECT_TRUE(env.isMacOSLayout());
    EXPECT_EQ(env.root(), "/opt/fake-root");
    EXPECT_EQ(env.dataHome(), dir.path() / ".local/share");
}

// An unknown name gives nullopt instead of falling back to some default layout.
TEST(Environment, LayoutNames) {
    EXPECT_EQ(Environment::layoutNamed("macos"), Environment::Layout::MacOS);
    EXPECT_EQ(Environment::layoutNamed("linux"), Environment::Layout::Linux);
    EXPECT_EQ(Environment::layoutNamed("windows"), std::nullopt);
}

// A name that climbs out of the folder with ".." is refused even though that file exists one level
// up. A missing resource also gives nullopt. The version string comes from the info map passed to
// the constructor.
TEST(Bundle, FindsResourcesInsideItsFolderOnly) {
    qmtest::TempDir dir;
    dir.write("res/Configuration.plist", "x");
    dir.write("secret.plist", "x");
    const cookies::Bundle bundle(dir.path() / "res", "test.bundle", {{"CFBundleShortVersionString", "9.1"}});
    EXPECT_EQ(bundle.pathForResource("Configuration", "plist"), dir.path() / "res/Configuration.plist");
    EXPECT_EQ(bundle.pathForResource("Missing", "plist"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("../secret", "plist"), std::nullopt);
    EXPECT_EQ(bundle.shortVersionString(), "9.1");
    EXPECT_FALSE(cookies::Bundle::mainBundle().shortVersionString().empty());
}

} // namespace
