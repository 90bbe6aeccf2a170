/*
 * Exercises DAMaintenanceController on a temporary home. The manifests built here map task 1 to
 * kCacheLocations, 2 to kLocalStorageLocations, 3 to kHistoryLocations and 4 to
 * kDownloadsLocations. statusForTask measures how many bytes a task would free.
 * maintainSystemWithTask runs the task asynchronously and reports start, each processed location,
 * errors and finish to the delegate. runTasks pumps the main queue until every requested task has
 * finished. It then checks that the completion block ran once per task and that no callback came
 * off the main thread. The freed total is kept in UserDefaults under kMaintenanceBytesCount and
 * grows with each run.
 */
#include "DAMaintenanceController.h"
#include "DABuiltInBrowsers.h"
#include "MainQueue.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace cookies;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = DAMaintenanceController::Clock;

// Builds a property-list array in the given order, the form the manifest keys take.
PropertyList stringArray(const std::vector<std::string>& values) {
    PropertyList array = PropertyList::array();
    for (const auto& value : values) {
        array.append(value);
    }
    return array;
}

// Records every callback, and whether it came on the main thread.
class RecordingDelegate : public DAMaintenanceControllerDelegate {
  public:
    // Each callback appends a short tag to `events`, so a test can compare the whole sequence of a
    // run in order.
    void didStart(DAMaintenanceController&) override { record("start"); }
    void didProcessPath(DAMaintenanceController&, const std::string& location) override {
        record("path " + location);
    }
    // The full error is kept for its code and userInfo; only its domain goes into the event
    // sequence.
    void didEncounterError(DAMaintenanceController&, const DAError& error) override {
        errors.push_back(error);
        record("error " + error.domain);
    }
    // `finished` is what runTasks waits on.
    void didFinish(DAMaintenanceController&) override {
        record("finish");
        ++finished;
    }
    void record(const std::string& event) {
        events.push_back(event);
        // Counts any callback that arrives on a thread other than the adopted main one; runTasks
        // requires the count to be 0.
        offMain += MainQueue::shared().isMainThread() ? 0 : 1;
    }

    std::vector<std::string> events;
    std::vector<DAError> errors;
    int finished = 0;
    int offMain = 0;
};

class DAMaintenanceControllerTest : public ::testing::Test {
  protected:
    // Makes the test thread the main queue's thread, so callbacks posted to the main queue run
    // while runUntil pumps it.
    void SetUp() override { MainQueue::shared().adoptCurrentThread(); }

    DAMaintenanceController::Options options(PropertyList manifest) {
        DAMaintenanceController::Options result;
        result.environment = environment;
        // No modules, so placeholders stay unresolved; only ~ locations name real folders in these
        // tests.
        result.modules = [] { return std::vector<DABrowserInstancePtr>{}; };
        result.defaults = &defaults;
        result.manifest = std::move(manifest);
        return result;
    }

    // Runs the tasks and waits until each has finished.
    void runTasks(DAMaintenanceController& controller, RecordingDelegate& delegate,
                  const std::vector<unsigned long>& tasks) {
        int completions = 0;
        controller.setDelegate(&delegate);
        // The completion block records into the same event list, which shows where it runs
        // relative to didFinish ("completion" comes before "finish").
        controller.setCompletionBlock([&] {
            ++completions;
            delegate.record("completion");
        });
        for (const auto task : tasks) {
            controller.maintainSystemWithTask(task);
        }
        const auto expected = static_cast<int>(tasks.size());
        // Waits up to 60 s for one didFinish per started task. The ASSERT returns from runTasks on
        // timeout, so the later checks are skipped.
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return delegate.finished == expected; }, 60s));
        EXPECT_EQ(completions, expected);
        EXPECT_EQ(delegate.offMain, 0);
        // The block captures the local `completions` by reference, so it must not outlive this
        // call.
        controller.setCompletionBlock(nullptr);
    }

    // Gives the absolute path a ~ location expands to.
    std::string at(const std::string& relative) const { return (home.path() / relative).string(); }
    std::int64_t bytesCount() {
        // Reads the persisted running total of freed bytes, which stays 0 until a run adds to it.
        return defaults.integerForKey(DAMaintenanceController::kMaintenanceBytesCount);
    }

    qmtest::TempDir home;
    Environment environment{home.path(), Environment::Layout::Linux};
    UserDefaults defaults{home.path() / "prefs.plist"};
};

// A size stays in bytes up to 1022. From 1023 of a unit it moves to the next one, with one decimal
// for KB and two for MB and GB. For example, 1047552 = 1023 × 1024 gives 1047552 / 1048576 ≈
// 0.999, shown as "1.00 MB". 1072693248 = 1023 × 1048576 gives "1.00 GB" the same way.
TEST_F(DAMaintenanceControllerTest, SizesAreFormattedByTheirMagnitude) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1022, "1022 bytes"},
        {1023, "1.0 KB"},
        {1536, "1.5 KB"},
        {1047551, "1023.0 KB"},
        {1047552, "1.00 MB"},
        {5 * 1048576 + 524288, "5.50 MB"},
        {1072693247, "1023.00 MB"},
        {1072693248, "1.00 GB"},
        {3ULL * 1073741824, "3.00 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(DAMaintenanceController::localizedStringFromFileSize(bytes), text) << bytes;
    }

    // totalSpaceFreed() formats the stored total each time it is called, so changing the default
    // shows up at once.
    DAMaintenanceController controller(options(PropertyList::dictionary()));
    EXPECT_EQ(controller.totalSpaceFreed(), "0 bytes");
    defaults.setObject(DAMaintenanceController::kMaintenanceBytesCount, PropertyList(1047552));
    EXPECT_EQ(controller.totalSpaceFreed(), "1.00 MB");
}

// Task 1 should measure 37 bytes: 10 (a) + 20 (sub/b) + 7 (single.db). The hidden items (100 and
// 1000 bytes), the 5000 bytes behind the link and the missing folder add nothing.
TEST_F(DAMaintenanceControllerTest, MeasuringSkipsHiddenItemsAndTakesHistoriesAsSingleItems) {
    home.write("Cache/a", std::string(10, 'a'));
    home.write("Cache/.hidden", std::string(100, 'h'));
    home.write("Cache/sub/b", std::string(20, 'b'));
    home.write("Cache/.hiddenDir/c", std::string(1000, 'c'));
    home.write("Outside/big", std::string(5000, 'o'));
    // A link to a folder outside the location, whose 5000 bytes must not be measured.
    fs::create_directory_symlink(home.path() / "Outside", home.path() / "Cache/link");
    home.write("single.db", std::string(7, 's'));
    home.write("History/inside", std::string(100000, 'i'));

    PropertyList manifest = PropertyList::dictionary();
    manifest.set(DAMaintenanceController::kCacheLocations,
                 stringArray({"~/Cache/", "~/single.db", "~/missing/"}));
    manifest.set(DAMaintenanceController::kHistoryLocations, stringArray({"~/single.db", "~/History/"}));
    DAMaintenanceController controller(options(manifest));

    // Hidden items, and what a link points to, are not counted.
    EXPECT_EQ(controller.statusForTask(1), 37u);

    // Under the history key a folder counts as one item, by its own lstat size rather than the
    // 100000 bytes inside. So task 3 is 7 for single.db plus that size.
    struct stat folder {};
    ASSERT_EQ(::lstat(at("History").c_str(), &folder), 0);
    EXPECT_EQ(controller.statusForTask(3), 7u + static_cast<std::uint64_t>(folder.st_size));

    EXPECT_EQ(controller.statusForTask(2), 0u) << "a task without a key";
    // Task 7 has no manifest key either.
    EXPECT_EQ(controller.statusForTask(7), 0u);
}

// SetUp puts three entries in Downloads: a visible 10-byte file, a hidden 40-byte file and a
// subfolder holding 20 bytes.
class DownloadsTest : public DAMaintenanceControllerTest {
  protected:
    void SetUp() override {
        DAMaintenanceControllerTest::SetUp();
        home.write("Downloads/old.zip", std::string(10, 'z'));
        home.write("Downloads/.part", std::string(40, 'p'));
        home.write("Downloads/folder/inner.pdf", std::string(20, 'f'));
        manifest.set(DAMaintenanceController::kDownloadsLocations, stringArray({"~/Downloads/"}));
    }

    // A controller whose clock is `offset` away from now.
    std::unique_ptr<DAMaintenanceController> controllerAt(Clock::duration offset, double maximumAge) {
        auto given = options(manifest);
        // The controller's clock is shifted by `offset`, so entries written moments ago look
        // `offset` old. For example, 48h makes them two days old.
        given.now = [offset] { return Clock::now() + offset; };
        auto controller = std::make_unique<DAMaintenanceController>(std::move(given));
        controller->setMaximumDownloadAge(maximumAge);
        return controller;
    }

    PropertyList manifest = PropertyList::dictionary();
};

TEST_F(DownloadsTest, TheAgeLimitKeepsRecentEntries) {
    const double day = 86400;
    struct Case {
        const char* name;
        Clock::duration offset;
        double maximumAge;
        // Measured: without a limit every file below the folder; with one,
        // only the old direct entries that are files.
        std::uint64_t measured;
        bool removed;
    };
    // With limit 0 or below there is no age limit: 10 + 20 = 30 bytes are measured and everything
    // goes. With a day's limit, files written just now are recent: 0 bytes, nothing removed. With
    // the clock 48h ahead, only old.zip is measured (10 bytes), yet all three entries are removed,
    // hidden file and subfolder included.
    const std::vector<Case> cases = {
        {"no limit", 0s, 0, 30, true},
        {"negative limit", 0s, -5, 30, true},
        {"all recent", 0s, day, 0, false},
        {"all old", 48h, day, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten at each case because the previous case may have removed them.
        home.write("Downloads/old.zip", std::string(10, 'z'));
        home.write("Downloads/.part", std::string(40, 'p'));
        home.write("Downloads/folder/inner.pdf", std::string(20, 'f'));
        auto controller = controllerAt(c.offset, c.maximumAge);
        EXPECT_EQ(controller->statusForTask(4), c.measured);

        RecordingDelegate delegate;
        runTasks(*controller, delegate, {4});
        // The Downloads folder itself always stays, whatever the age limit.
        EXPECT_TRUE(fs::is_directory(at("Downloads")));
        for (const char* entry : {"Downloads/old.zip", "Downloads/.part", "Downloads/folder"}) {
            EXPECT_EQ(fs::exists(at(entry)), !c.removed) << entry;
        }
    }
}

TEST_F(DownloadsTest, AgeIsTheCreationTimeNotTheModificationTime) {
    const auto file = at("Downloads/old.zip");
    // Puts the modification time ten days back, well past the one-day limit.
    const auto longAgo = fs::file_time_type::clock::now() - 240h;
    fs::last_write_time(file, longAgo);

    struct statx info {};
    // Asks for the birth time; the returned mask tells whether this filesystem actually supplied
    // one.
    ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info), 0);
    const bool birthTimes = (info.stx_mask & STATX_BTIME) != 0;

    auto controller = controllerAt(0s, 86400);
    if (birthTimes) {
        // Created just now: recent, however old its contents claim to be.
        EXPECT_EQ(controller->statusForTask(4), 0u);
    } else {
        // Without birth times the modification time stands in.
        EXPECT_EQ(controller->statusForTask(4), 10u);
    }
}

TEST_F(DAMaintenanceControllerTest, ARunEmptiesFoldersKeepsThemAndNeverFollowsLinksOut) {
    home.write("Cache/a", std::string(10, 'a'));
    home.write("Cache/.hidden", std::string(100, 'h'));
    home.write("Cache/sub/b", std::string(20, 'b'));
    home.write("Cache/.hiddenDir/c", std::string(1000, 'c'));
    home.write("Outside/keep.txt", "keep");
    fs::create_directory_symlink(home.path() / "Outside", home.path() / "Cache/link");
    // single.db is a link to a file outside every location; removing it must remove the link and
    // leave its target.
    fs::create_symlink(home.path() / "Outside/keep.txt", home.path() / "single.db");

    PropertyList manifest = PropertyList::dictionary();
    manifest.set(DAMaintenanceController::kCacheLocations,
                 stringArray({"~/Cache/", "~/missing/", "~/single.db"}));
    DAMaintenanceController controller(options(manifest));
    // A preset total of 1000 shows that a run adds to the stored count rather than replacing it.
    defaults.setObject(DAMaintenanceController::kMaintenanceBytesCount, PropertyList(1000));
    const auto measured = controller.statusForTask(1);
    ASSERT_GT(measured, 0u);

    RecordingDelegate delegate;
    runTasks(controller, delegate, {1});

    EXPECT_TRUE(fs::is_directory(at("Cache")));
    EXPECT_TRUE(fs::is_empty(at("Cache"))) << "hidden entries go too";
    // symlink_status checks the link itself, which is gone, while 365 shows its target kept its
    // contents.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("single.db"))));
    EXPECT_EQ(qmtest::readFile(at("Outside/keep.txt")), "keep");
    // The amount added is exactly what statusForTask measured before the run.
    EXPECT_EQ(bytesCount(), 1000 + static_cast<std::int64_t>(measured));
    // A missing location is passed over without a callback.
    const std::vector<std::string> expected = {"start", "path " + at("Cache/"), "path " + at("single.db"),
                                               "completion", "finish"};
    EXPECT_EQ(delegate.events, expected);
    EXPECT_TRUE(delegate.errors.empty());
}

// Three ways to have nothing to clean: task 7 has no key, task 1 has an empty array and task 2 has
// no key in this manifest. Each reports one error with code -1 between "start" and "completion",
// still finishes, and adds nothing to the total.
TEST_F(DAMaintenanceControllerTest, NothingToCleanIsReportedAndTheRunStillFinishes) {
    PropertyList manifest = PropertyList::dictionary();
    manifest.set(DAMaintenanceController::kCacheLocations, PropertyList::array());
    DAMaintenanceController controller(options(manifest));
    qmtest::LogCapture log;
    for (const unsigned long task : {7UL, 1UL, 2UL}) {
        SCOPED_TRACE(task);
        RecordingDelegate delegate;
        runTasks(controller, delegate, {task});
        const std::vector<std::string> expected = {"start", "error DAMaintenanceControllerErrorDomain",
                                                   "completion", "finish"};
        EXPECT_EQ(delegate.events, expected);
        ASSERT_EQ(delegate.errors.size(), 1u);
        EXPECT_EQ(delegate.errors[0].code, -1);
        EXPECT_EQ(delegate.errors[0].localizedDescription(), "You have selected nothing to clean.");
    }
    EXPECT_EQ(bytesCount(), 0);
    EXPECT_TRUE(
        log.contains("[DAMaintenanceController] Quillmoor has encountered an error: \"You have selected "
                     "nothing to clean.\" (DAMaintenanceControllerErrorDomain Error -1)"));
}

TEST_F(DAMaintenanceControllerTest, AFailedRemovalIsReportedAndStillCounted) {
    // Root can unlink entries of a folder without write permission, so the failure this test needs
    // would not happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root removes entries of read-only folders";
    }
    home.write("Cache/free", std::string(10, 'f'));
    home.write("Cache/locked/file", std::string(50, 'l'));
    home.write("Other/x", std::string(5, 'x'));
    // Taking owner write permission off Cache/locked makes unlinking its file fail with EACCES.
    fs::permissions(at("Cache/locked"), fs::perms::owner_write, fs::perm_options::remove);

    PropertyList manifest = PropertyList::dictionary();
    manifest.set(DAMaintenanceController::kCacheLocations, stringArray({"~/Cache/", "~/Other/"}));
    DAMaintenanceController controller(options(manifest));
    RecordingDelegate delegate;
    qmtest::LogCapture log;
    runTasks(controller, delegate, {1});
    // Write permission is given back right after the run, before any ASSERT below could end the
    // test early.
    fs::permissions(at("Cache/locked"), fs::perms::owner_write, fs::perm_options::add);

    // 10 (free) + 50 (the file that stayed) + 5 (Other/x) = 65: the failed removal is still
    // counted.
    EXPECT_EQ(bytesCount(), 65);
    EXPECT_FALSE(fs::exists(at("Cache/free")));
    EXPECT_TRUE(fs::exists(at("Cache/locked/file")));
    EXPECT_FALSE(fs::exists(at("Other/x"))) << "the run goes on with the next location";
    // The error comes between the two path events, and the run goes on to Other/.
    const std::vector<std::string> expected = {
        "start", "path " + at("Cache/"), "error NSPOSIXErrorDomain", "path " + at("Other/"), "completion",
        "finish"};
    EXPECT_EQ(delegate.events, expected);
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0].code, EACCES);
    // rfind(…, 0) == 0 is a prefix test: the failing path lies inside Cache/locked.
    EXPECT_EQ(delegate.errors[0].userInfo["NSFilePath"].stringValue().rfind(at("Cache/locked"), 0), 0u);
}

// Three tasks started back to back each add their own bytes: 300 + 4000 + 50000 = 54300. 54300 /
// 1024 ≈ 53.03 is shown as "53.0 KB".
TEST_F(DAMaintenanceControllerTest, OverlappingRunsBothAddToTheTotal) {
    home.write("Cache/a", std::string(300, 'a'));
    home.write("Storage/b", std::string(4000, 'b'));
    home.write("Downloads/c", std::string(50000, 'c'));
    PropertyList manifest = PropertyList::dictionary();
    manifest.set(DAMaintenanceController::kCacheLocations, stringArray({"~/Cache/"}));
    manifest.set(DAMaintenanceController::kLocalStorageLocations, stringArray({"~/Storage/"}));
    manifest.set(DAMaintenanceController::kDownloadsLocations, stringArray({"~/Downloads/"}));
    DAMaintenanceController controller(options(manifest));
    RecordingDelegate delegate;
    runTasks(controller, delegate, {1, 2, 4});
    EXPECT_EQ(bytesCount(), 54300);
    EXPECT_EQ(controller.totalSpaceFreed(), "53.0 KB");
}

TEST_F(DAMaintenanceControllerTest, DestroyingTheControllerSilencesItsRunningWork) {
    home.write("Cache/a", "a");
    PropertyList manifest = PropertyList::dictionary();
    manifest.set(DAMaintenanceController::kCacheLocations, stringArray({"~/Cache/", "~/Cache/"}));
    auto given = options(manifest);
    // The run's state holds the options; this token goes with it.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    given.modules = [token] { return std::vector<DABrowserInstancePtr>{}; };
    token.reset();

    auto controller = std::make_unique<DAMaintenanceController>(std::move(given));
    bool completed = false;
    controller->setCompletionBlock([&] { completed = true; });
    // A delegate that destroys its own controller from inside didStart.
    struct Destroying : RecordingDelegate {
        std::unique_ptr<DAMaintenanceController>* owner = nullptr;
        void didStart(DAMaintenanceController& controller) override {
            RecordingDelegate::didStart(controller);
            owner->reset();
        }
    } delegate;
    delegate.owner = &controller;
    controller->setDelegate(&delegate);
    controller->maintainSystemWithTask(1);

    // Waits for the run's state to be freed rather than for didFinish, which must never come.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return watch.expired(); }, 60s));
    EXPECT_EQ(controller, nullptr);
    // After the controller is gone, no further callback comes and the completion block never runs;
    // the deletion itself still finished.
    EXPECT_EQ(delegate.events, std::vector<std::string>{"start"});
    EXPECT_FALSE(completed);
    EXPECT_FALSE(fs::exists(at("Cache/a"))) << "the work itself went on";
}

// The manifest shipped in the configuration, for both layouts.
TEST_F(DAMaintenanceControllerTest, TheShippedManifestNamesAbsoluteLocationsOrKnownPlaceholders) {
    std::set<std::string> placeholders;
    // Collects the placeholder of each built-in module, the only placeholders a shipped location
    // may use.
    for (const auto& module : builtInBrowserInstances(environment, &defaults)) {
        placeholders.insert(DAMaintenanceControllerObject::placeholderForName(module->name().value_or("")));
    }
    for (const auto layout : {Environment::Layout::MacOS, Environment::Layout::Linux}) {
        SCOPED_TRACE(Environment::nameOfLayout(layout));
        // No manifest is set in the options, so the controller loads the shipped one for this
        // layout.
        DAMaintenanceController::Options given;
        given.environment = Environment(home.path(), layout);
        given.modules = [] { return std::vector<DABrowserInstancePtr>{}; };
        given.defaults = &defaults;
        const DAMaintenanceController controller(std::move(given));
        ASSERT_TRUE(controller.manifest().isDictionary());
        for (unsigned long task = 1; task <= 4; ++task) {
            SCOPED_TRACE(task);
            const auto objects = controller.locationObjectsForTask(task);
            EXPECT_FALSE(objects.empty());
            for (const auto& object : objects) {
                const std::string& location = object.location();
                // A placeholder location must be one of the known placeholders and be followed
                // directly by '/'.
                if (location.starts_with("%")) {
                    const auto end = location.find('%', 1);
                    ASSERT_NE(end, std::string::npos) << location;
                    EXPECT_TRUE(placeholders.contains(location.substr(0, end + 1))) << location;
                    EXPECT_EQ(location[end + 1], '/') << location;
                } else {
                    // Any other location must already be absolute under the home, i.e. a ~ entry
                    // that was expanded.
                    EXPECT_TRUE(location.starts_with(home.path().string() + "/")) << location;
                }
                // Firefox's history database also holds the bookmarks.
                EXPECT_EQ(location.find("places.sqlite"), std::string::npos) << location;
            }
        }
        // Downloads has exactly one shipped location, the home's Downloads folder, recursive.
        const auto downloads = controller.locationObjectsForTask(4);
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads[0].location(), home.path().string() + "/Downloads/");
    }
}

} // namespace
