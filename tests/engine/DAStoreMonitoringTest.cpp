/*
 * Tests how DACookieFilter watches a browser store for changes by other programs. FileModule keeps
 * cookies in a text file that it replaces by renaming. When it deletes, it records the watcher's
 * delegate at that moment, which shows whether watching was paused during the program's own
 * writes. The fixture writes a baseline store, builds the filter with that single module and a 200
 * ms KQueueFileWatcher, and subscribes both a monitor delegate and a change notification. It calls
 * loadCookies before startMonitoring, so the baseline cookie never counts as new. Tests then
 * rewrite the file and run the main queue until reports arrive or a wait ends.
 */
#include "DACookieFilter.h"

#include "DACookieFilterConstants.h"
#include "HTTPClient.h"
#include "KQueueFileWatcher.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

using namespace cookies;
using namespace std::chrono_literals;

namespace {

// A store kept in a text file, one "domain name" line per cookie, written
// the way databases are: a new file renamed over the old one.
class FileModule : public DABrowserInstance {
  public:
    // When a watcher is given, deleteCookie records that watcher's delegate before each write.
    FileModule(std::filesystem::path file, const Environment& environment,
               KQueueFileWatcher* watcher = nullptr)
        : DABrowserInstance(environment), file_(std::move(file)), watcher_(watcher) {}

    // The inner scope closes the stream, so the data is flushed before the rename puts the whole
    // new file in place at once.
    static void write(const std::filesystem::path& file, const std::vector<std::string>& lines) {
        const auto temporary = file.string() + ".new";
        {
            std::ofstream out(temporary);
            for (const auto& line : lines) {
                out << line << "\n";
            }
        }
        std::filesystem::rename(temporary, file);
    }
    // A missing file yields an empty vector, because the stream fails and getline returns false at
    // once.
    static std::vector<std::string> read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Each line is split on whitespace into domain and name. The cookie gets expiry 1800000000,
    // value "v" and ID 3, which matches browserID. The factory's result is dereferenced without a
    // check.
    std::vector<DAHTTPCookie> cookies() override {
        std::vector<DAHTTPCookie> result;
        for (const auto& line : read(file_)) {
            std::istringstream fields(line);
            std::string domain;
            std::string name;
            fields >> domain >> name;
            result.push_back(*DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, "v", 3, false));
        }
        return result;
    }
    DAChangeOutcome deleteCookie(const DAHTTPCookie& cookie) override {
        if (watcher_ != nullptr) {
            watcherDelegateDuringWrite.push_back(watcher_->delegate());
        }
        auto lines = read(file_);
        // std::erase removes every line equal to "domain name", so duplicates all go.
        std::erase(lines, cookie.domain() + " " + cookie.name());
        write(file_, lines);
        return DAChangeOutcome::changed();
    }
    std::optional<std::filesystem::path> pathToDatabase() override { return file_; }
    long browserID() const override { return 3; }
    std::optional<std::string> name() const override { return "Google Chrome"; }

    // This is shared by every FileModule and cleared by the fixture once monitoring starts, so it
    // holds only writes made during a test.
    static inline std::vector<KQueueFileWatcherDelegate*> watcherDelegateDuringWrite;

  private:
    std::filesystem::path file_;
    KQueueFileWatcher* watcher_;
};

class Updates : public DACookieFilterMonitorDelegate {
  public:
    // Each report is a list of "domain/name" strings, kept under the mutex so count() can be
    // polled while reports arrive.
    void didUpdateCookies(DACookieFilter&, const std::vector<DAHTTPCookie>& cookies) override {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& cookie : cookies) {
            names.push_back(cookie.domain() + "/" + cookie.name());
        }
        reports.push_back(names);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    std::mutex mutex;
    std::vector<std::vector<std::string>> reports;
};

class DAStoreMonitoringTest : public ::testing::Test {
  protected:
    DAStoreMonitoringTest() {
        MainQueue::shared().adoptCurrentThread();
        // The baseline store exists before loadCookies, so "keep.de a" is known and never reported
        // as new.
        FileModule::write(store, {"keep.de a"});
        DACookieFilter::Options options;
        options.environment = environment;
        options.defaults = &defaults;
        options.modules = [this] {
            return std::vector<DABrowserInstancePtr>{
                std::make_shared<FileModule>(store, environment, &watcher)};
        };
        // Every module counts as installed, so the file store is always used.
        options.isInstalled = [](DABrowserInstance&) { return true; };
        options.applicationSupportDirectory = home.path() / "support";
        options.httpClient = std::make_shared<HTTPClient>(std::filesystem::path());
        // The server settings are disabled, so the HTTP client with an empty path is not used for
        // deletion counts.
        options.serverSettings = DAGlobalDeletionCount::Settings{};
        options.serverSettings->enabled = false;
        // A 1 ms resume delay lets watching resume almost at once after a batch, keeping the waits
        // short.
        options.monitorResumeDelay = 1ms;
        filter = std::make_unique<DACookieFilter>(options);
        filter->setMonitorDelegate(&updates);
        // The observer listens only to this filter's posts and rebuilds each cookie from the
        // property dictionaries in "kCookies".
        token = NotificationCenter::defaultCenter().addObserver(
            DACookieFilterCookiesChangedNotification, filter.get(),
            NotificationCenter::Delivery::PostingThread, [this](const Notification& notification) {
                std::lock_guard lock(mutex);
                std::vector<std::string> names;
                for (const auto& properties : *notification.userInfo["kCookies"].asArray()) {
                    const auto cookie = DAHTTPCookie::cookieWithProperties(*properties.asDictionary());
                    names.push_back(cookie->domain() + "/" + cookie->name());
                }
                posted.push_back(names);
            });
        filter->loadCookies();
        filter->startMonitoring(watcher);
        // The clear drops any delegates recorded while loading and starting.
        FileModule::watcherDelegateDuringWrite.clear();
    }
    ~DAStoreMonitoringTest() override {
        // The observer lambda captures this, so it is removed before the fixture's members go.
        NotificationCenter::defaultCenter().removeObserver(token);
        filter.reset();
    }

    // Runs the main queue until `count` reports came, or for a while.
    bool waitForReports(std::size_t count) {
        // Returns whether the report count reached `count` before 10 seconds passed.
        return MainQueue::shared().runUntil([&] { return updates.count() >= count; }, 10s);
    }
    void settle() {
        // This runs the queue for 700 ms, longer than the watcher's 200 ms, so a pending change
        // has time to be handled. Any filter work still running is then awaited.
        MainQueue::shared().runUntil([] { return false; }, 700ms);
        filter->waitUntilIdle();
    }
    std::vector<std::vector<std::string>> postedNow() {
        std::lock_guard lock(mutex);
        return posted;
    }

    qmtest::TempDir home;
    Environment environment{home.path(), Environment::Layout::Linux};
    UserDefaults defaults{home.path() / "prefs.plist"};
    std::filesystem::path store = home.path() / "Cookies";
    KQueueFileWatcher watcher{200ms};
    Updates updates;
    std::unique_ptr<DACookieFilter> filter;
    std::mutex mutex;
    std::vector<std::vector<std::string>> posted;
    NotificationCenter::Token token = 0;
};

} // namespace

TEST_F(DAStoreMonitoringTest, AWriteAddingACookieIsReportedOnceWithThatCookie) {
    EXPECT_EQ(watcher.watchedPaths(), (std::vector<std::string>{store.string()}));
    EXPECT_EQ(watcher.delegate() != nullptr, true);
    FileModule::write(store, {"keep.de a", "new.de b"});
    ASSERT_TRUE(waitForReports(1));
    settle();
    // Only the added cookie is reported, and only once. The unchanged baseline cookie is left out.
    EXPECT_EQ(updates.reports, (std::vector<std::vector<std::string>>{{"new.de/b"}}));
    EXPECT_EQ(postedNow(), (std::vector<std::vector<std::string>>{{"new.de/b"}}));
}

TEST_F(DAStoreMonitoringTest, AnAttributeChangeReportsNothing) {
    // Changing only the permissions leaves the content unchanged, so no report follows.
    ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    settle();
    EXPECT_TRUE(updates.reports.empty());
}

TEST_F(DAStoreMonitoringTest, UntilNewCookiesAreReadEveryWriteReportsThemAgain) {
    FileModule::write(store, {"keep.de a", "new.de b"});
    ASSERT_TRUE(waitForReports(1));
    settle();
    // Rewriting the same content reports new.de/b again, because the cookie has not yet been read
    // as new.
    FileModule::write(store, {"keep.de a", "new.de b"});
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(updates.reports[1], (std::vector<std::string>{"new.de/b"}));
    // Read: no longer new.
    EXPECT_EQ(filter->newCookies().size(), 1u);
    settle();
    const auto before = updates.count();
    FileModule::write(store, {"keep.de a", "new.de b"});
    settle();
    EXPECT_EQ(updates.count(), before);
}

TEST_F(DAStoreMonitoringTest, TheFilterHearsNothingOfItsOwnWrites) {
    FileModule::write(store, {"keep.de a", "gone.de x"});
    ASSERT_TRUE(waitForReports(1));
    settle();
    filter->newCookies();
    const auto before = updates.count();
    // Removing through the filter makes the module delete and rewrite the file, which would look
    // like an outside write if the watcher were still listening.
    filter->removeCookies(filter->allCookies());
    filter->waitUntilIdle();
    settle();
    // The watcher had no delegate while the module wrote.
    ASSERT_FALSE(FileModule::watcherDelegateDuringWrite.empty());
    for (auto* delegate : FileModule::watcherDelegateDuringWrite) {
        EXPECT_EQ(delegate, nullptr);
    }
    EXPECT_EQ(updates.count(), before);
    EXPECT_NE(watcher.delegate(), nullptr) << "listening again after the batch";
}

// Writes overlap: a batch run that ends inside the program's own write does
// not let the watcher listen while that write goes on.
TEST_F(DAStoreMonitoringTest, TheWatchingResumesWhenTheLastOverlappingWriteEnds) {
    FileModule::write(store, {"keep.de a", "gone.de x"});
    ASSERT_TRUE(waitForReports(1));
    settle();
    {
        // OwnWrite pauses watching for its lifetime. The batch inside ends and resumes first, but
        // watching stays paused until this scope ends.
        DACookieFilter::OwnWrite ownWrite(*filter);
        filter->removeCookies(filter->allCookies());
        // The batch and its delayed resumption are done.
        filter->waitUntilIdle();
        EXPECT_EQ(watcher.delegate(), nullptr) << "the own write still holds the watching";
    }
    filter->waitUntilIdle();
    EXPECT_NE(watcher.delegate(), nullptr) << "listening again after both";
}

// A rewrite or an added cookie is written by the program outside a batch:
// the watching pauses for it too, and what it entered is not new later.
TEST_F(DAStoreMonitoringTest, AnOwnWriteIsNotReportedNorWhatItEnteredLater) {
    // Reading the new cookies first leaves nothing pending, so the first report below comes from
    // the later outside write alone.
    filter->newCookies();
    {
        DACookieFilter::OwnWrite ownWrite(*filter);
        EXPECT_EQ(watcher.delegate(), nullptr);
        FileModule::write(store, {"keep.de a", "added.de c"});
        // Cookies marked as entered by the program are not treated as new later.
        ownWrite.entered({*DAHTTPCookie::createCookieWithURL("added.de", "c", 1800000000, "v", 3, false)});
    }
    filter->waitUntilIdle();
    EXPECT_NE(watcher.delegate(), nullptr) << "listening again after the write";
    // Another program's write reports its own cookie only: the first report
    // names it alone, so the own write was never reported.
    FileModule::write(store, {"keep.de a", "added.de c", "new.de b"});
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(updates.reports, (std::vector<std::vector<std::string>>{{"new.de/b"}}));
}

TEST_F(DAStoreMonitoringTest, PausedTheWatcherPostsToTheWorkspace) {
    std::mutex pathMutex;
    std::vector<std::string> paths;
    const auto workspace = KQueueFileWatcher::workspaceNotificationCenter().addObserver(
        FileWatcherWriteNotification, &watcher, NotificationCenter::Delivery::PostingThread,
        [&](const Notification& notification) {
            std::lock_guard lock(pathMutex);
            paths.push_back(notification.userInfo["path"].stringValue());
        });
    // With monitoring off, the filter does not report the write, but the watcher still posts it to
    // the workspace center with the store's path.
    filter->setShouldMonitorDatabaseActivity(false);
    FileModule::write(store, {"keep.de a", "new.de b"});
    MainQueue::shared().runUntil(
        [&] {
            std::lock_guard lock(pathMutex);
            return !paths.empty();
        },
        10s);
    settle();
    KQueueFileWatcher::workspaceNotificationCenter().removeObserver(workspace);
    EXPECT_EQ(paths.front(), store.string());
    EXPECT_TRUE(updates.reports.empty());
}
