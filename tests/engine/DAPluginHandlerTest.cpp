/*
 * Tests of DAPluginHandler, which loads plug-in bundles from the handler's plug-in folder inside a
 * temporary home with the Linux layout. Each test copies or fakes bundles in that folder, calls
 * loadPlugin and checks the module it returns, the log lines and the alerts. The fixture records
 * alerts through a presenter set in SetUp and cleared in TearDown. Member declaration order
 * matters: the program data folder is created before the handler is built, because the handler
 * makes only its own folder.
 */
#include "DAPluginHandler.h"

#include "MainQueue.h"
#include "ModalAlert.h"
#include "TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace cookies;

namespace {

class DAPluginHandlerTest : public ::testing::Test {
  protected:
    // The current thread becomes the main queue's thread. Each alert is stored as "message:
    // informative", so tests compare a single string, and the presenter answers 0.
    void SetUp() override {
        MainQueue::shared().adoptCurrentThread();
        ModalAlert::setPresenter([this](const ModalAlert& alert) {
            alerts.push_back(alert.messageText + ": " + alert.informativeText);
            return std::size_t{0};
        });
    }
    // The presenter lambda captures this, so it must be cleared before the fixture and its alerts
    // vector are destroyed.
    void TearDown() override { ModalAlert::setPresenter(nullptr); }

    // Copies a built bundle into the plug-in folder of the test's home.
    void install(const std::filesystem::path& from, const std::string& bundle) {
        // The bundle is a folder, so the copy has to be recursive to bring its library along.
        std::filesystem::copy(from / bundle, handler.expectedPluginPath() / bundle,
                              std::filesystem::copy_options::recursive);
    }

    qmtest::TempDir home;
    Environment environment{home.path(), Environment::Layout::Linux};
    // The handler creates its own folder but not the program data folder above it.
    bool dataFolder = std::filesystem::create_directories(environment.programDataFolder());
    // It is declared after dataFolder, so its constructor runs once the parent folder exists.
    DAPluginHandler handler{environment};
    std::vector<std::string> alerts;
};

TEST_F(DAPluginHandlerTest, TheFolderIsCreatedButNotItsParents) {
    // create_directories returns true only if it made a folder, which shows the home started
    // empty.
    ASSERT_TRUE(dataFolder);
    EXPECT_EQ(handler.expectedPluginPath(), home.path() / ".local/share/Quillmoor 2/Plug-Ins");
    EXPECT_TRUE(std::filesystem::is_directory(handler.expectedPluginPath()));
    // A second home without a program data folder shows the handler does not create missing
    // parents.
    qmtest::TempDir elsewhere;
    const DAPluginHandler orphan(Environment(elsewhere.path(), Environment::Layout::Linux));
    EXPECT_FALSE(std::filesystem::exists(orphan.expectedPluginPath()));
}

TEST_F(DAPluginHandlerTest, AcceptsAValidPluginWithAnIDOfTwentyOrMore) {
    install(QM_TEST_PLUGINS_DIR, "Good.qmplugin");
    const auto module = handler.loadPlugin("Good.qmplugin");
    ASSERT_NE(module, nullptr);
    // 20 is the lowest ID the handler accepts, as the Low case below shows.
    EXPECT_EQ(module->browserID(), 20);
    EXPECT_EQ(module->name(), "Test Browser");
    EXPECT_TRUE(alerts.empty());
    // The loaded module is kept in the handler's instance list.
    EXPECT_EQ(handler.pluginInstances().size(), 1u);
}

TEST_F(DAPluginHandlerTest, RefusesPluginsThatBreakTheRules) {
    install(QM_TEST_PLUGINS_DIR, "Low.qmplugin");
    install(QM_TEST_PLUGINS_DIR, "Incomplete.qmplugin");
    // The bundle holds a text file where the shared object should be, so it fails when the library
    // is loaded rather than during the rule checks.
    home.write(".local/share/Quillmoor 2/Plug-Ins/Broken.qmplugin/Broken.so", "not a shared object");
    // The capture starts after the installs, so it holds only the lines written by the loads
    // below.
    qmtest::LogCapture log;

    EXPECT_EQ(handler.loadPlugin("Low.qmplugin"), nullptr);
    EXPECT_TRUE(
        log.contains("DAPluginHandler: [DEBUG INFO] Plugin 'Low.qmplugin' is using a browserID that is lower "
                     "than 20. This region is reserved. Please use a higher number."));

    EXPECT_EQ(handler.loadPlugin("Incomplete.qmplugin"), nullptr);
    EXPECT_TRUE(
        log.contains("DAPluginHandler: [DEBUG INFO] Plugin 'Incomplete.qmplugin' is missing a mandatory "
                     "method: 'bookmarks'. This method needs to be implemented before this plugin can be "
                     "loaded."));
    // The incomplete bundle produces exactly one missing-method line.
    int missingLines = 0;
    for (const auto& line : log.lines()) {
        missingLines += line.find("is missing a mandatory method") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(missingLines, 1);

    EXPECT_EQ(handler.loadPlugin("Broken.qmplugin"), nullptr);
    EXPECT_TRUE(log.contains("DAPluginHandler: Failed to load plugin 'Broken.qmplugin'. Reason:"));

    // An absent bundle and a name that leaves the plug-in folder both give null. Like the low ID,
    // they raise no alert: only Incomplete and Broken are counted below.
    EXPECT_EQ(handler.loadPlugin("Absent.qmplugin"), nullptr);
    EXPECT_EQ(handler.loadPlugin("../Escape.qmplugin"), nullptr);
    ASSERT_EQ(alerts.size(), 2u);
    // On Linux the alert names the program's log file, where the debug lines went.
    EXPECT_EQ(alerts[0],
              "Invalid Plugin: Plugin 'Incomplete.qmplugin' is invalid and cannot be loaded. Please "
              "check the log file \"" +
                  (environment.programDataFolder() / "Quillmoor.log").string() + "\" for debug information.");
    // rfind with position 0 checks for a prefix, since the reason after the blank line comes from
    // the loader.
    EXPECT_EQ(alerts[1].rfind("Invalid Plugin: Failed to load plugin 'Broken.qmplugin'.\n\n", 0), 0u);
}

// The library runs with the user's rights: one that is a link, that
// someone else owns or that others may change is never loaded.
TEST_F(DAPluginHandlerTest, LoadsOnlyALibraryThatOnlyTheUserCanChange) {
    namespace fs = std::filesystem;
    const auto good = fs::path(QM_TEST_PLUGINS_DIR) / "Good.qmplugin/Good.so";
    // Each case copies Good.so into a fresh bundle, spoils the copy, and names the end of the log
    // line expected.
    const struct {
        const char* bundle;
        std::function<void(const fs::path& library)> spoil;
        const char* reason;
    } cases[] = {
        {"GroupWritable.qmplugin", [](const fs::path& library) { ::chmod(library.c_str(), 0775); },
         "is not a regular file owned by you that only you may change."},
        {"OtherWritable.qmplugin", [](const fs::path& library) { ::chmod(library.c_str(), 0757); },
         "is not a regular file owned by you that only you may change."},
        {"ForeignOwner.qmplugin",
         [](const fs::path& library) { ASSERT_EQ(::chown(library.c_str(), ::geteuid() + 1, -1), 0); },
         "is not a regular file owned by you that only you may change."},
        {"Linked.qmplugin",
         [&](const fs::path& library) {
             // A symlink to a good library is refused when the file is opened, not by the
             // ownership check.
             fs::remove(library);
             fs::create_symlink(good, library);
         },
         "cannot be opened"},
    };
    qmtest::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        const auto bundle = handler.expectedPluginPath() / c.bundle;
        // The library is named after the bundle's stem, so "GroupWritable.qmplugin" holds
        // "GroupWritable.so".
        const auto library = bundle / (fs::path(c.bundle).stem().string() + ".so");
        fs::create_directory(bundle);
        fs::copy_file(good, library);
        c.spoil(library);
        EXPECT_EQ(handler.loadPlugin(c.bundle), nullptr);
        EXPECT_TRUE(
            log.contains(fmt::format("DAPluginHandler: Failed to load plugin '{}'. Reason: The library "
                                     "\"{}\" {}",
                                     c.bundle, library.string(), c.reason)));
    }
    // A bundle folder that is a link leads out of the plug-in folder.
    const auto linked = handler.expectedPluginPath() / "Good.qmplugin";
    // This links to a bundle that loads in the earlier test, so the refusal comes from the link
    // alone.
    fs::create_directory_symlink(fs::path(QM_TEST_PLUGINS_DIR) / "Good.qmplugin", linked);
    EXPECT_EQ(handler.loadPlugin("Good.qmplugin"), nullptr);
    EXPECT_TRUE(log.contains(fmt::format("The bundle \"{}\" is no folder.", linked.string())));
    // Each refusal raises one alert: 4 cases plus the linked folder gives 5.
    EXPECT_EQ(alerts.size(), std::size(cases) + 1);
}

TEST_F(DAPluginHandlerTest, ShippedWhalePluginLoads) {
    // This bundle comes from the shipped plug-ins, not the test ones.
    install(QM_BUILT_PLUGINS_DIR, "Whale.qmplugin");
    const auto module = handler.loadPlugin("Whale.qmplugin");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->browserID(), 21);
    EXPECT_EQ(module->name(), "Naver Whale");
    EXPECT_TRUE(module->supportsUserProfiles());
    // A Preferences file marks Default as a profile. The database path is the Cookies file next to
    // it.
    home.write(".config/naver-whale/Default/Preferences", "{}");
    EXPECT_EQ(module->pathToDatabase(), home.path() / ".config/naver-whale/Default/Cookies");
}

// IDs 1000-1999 belong to built-in modules (Chromium's flatpak is 1005).
TEST_F(DAPluginHandlerTest, PluginWithABuiltInBlockIDIsRejected) {
    // 1005 lies inside the built-in block, so it is refused even though it is above 20.
    install(QM_TEST_PLUGINS_DIR, "Reserved.qmplugin");
    qmtest::LogCapture log;
    EXPECT_EQ(handler.loadPlugin("Reserved.qmplugin"), nullptr);
    EXPECT_TRUE(
        log.contains("DAPluginHandler: [DEBUG INFO] Plugin 'Reserved.qmplugin' is using browserID 1005, "
                     "which belongs to the block 1000-1999 reserved for built-in browsers."));
}

TEST_F(DAPluginHandlerTest, DisabledPluginSupportLoadsNothing) {
    install(QM_TEST_PLUGINS_DIR, "Good.qmplugin");
    // The second argument switches plug-in support off. Loading then logs an error and keeps no
    // instance.
    const DAPluginHandler disabled(environment, false);
    qmtest::LogCapture log;
    EXPECT_EQ(disabled.loadPlugin("Good.qmplugin"), nullptr);
    EXPECT_TRUE(log.contains("[ERROR] Plugin support is not enabled. Will not load plugin at path "
                             "\"Good.qmplugin\"."));
    EXPECT_TRUE(disabled.pluginInstances().empty());
}

} // namespace
