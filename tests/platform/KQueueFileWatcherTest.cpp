/*
 * Drives a kqueue-based file watcher: changes to watched paths become named notifications that are
 * either posted to the workspace notification centre or handed to a delegate. Received records
 * both kinds under a mutex, because posts arrive on the watcher's own thread, while delegate calls
 * are expected on the main thread. The fixture adopts the test thread as the main thread, and each
 * test waits by running the main queue until a predicate holds. Before clear() is called, tests
 * first let a quiet period pass, so that late events cannot leak into the next check.
 */
#include "KQueueFileWatcher.h"

#include "MainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using cookies::KQueueFileWatcher;
using namespace std::chrono_literals;

namespace {

// What reached the workspace notification centre, and what reached the
// delegate (with whether it came on the main thread).
class Received : public cookies::KQueueFileWatcherDelegate {
  public:
    // The empty name with this watcher as sender receives every notification it posts.
    // PostingThread delivery runs the callback on the watcher's thread, which is why the lists are
    // guarded.
    explicit Received(const KQueueFileWatcher& watcher) {
        token_ = KQueueFileWatcher::workspaceNotificationCenter().addObserver(
            "", &watcher, cookies::NotificationCenter::Delivery::PostingThread,
            [this](const cookies::Notification& notification) {
                std::lock_guard lock(mutex_);
                posted.push_back(notification.name + " " + notification.userInfo["path"].stringValue());
                changed_.notify_all();
            });
    }
    // Removing the observer stops the callback from touching this object after it is gone.
    ~Received() override { KQueueFileWatcher::workspaceNotificationCenter().removeObserver(token_); }

    void receivedNotification(KQueueFileWatcher&, const std::string& name, const std::string& path) override {
        std::lock_guard lock(mutex_);
        delegated.push_back(name + " " + path);
        // Stays true only if every delegate call so far came on the main thread.
        onMainThread = onMainThread && cookies::MainQueue::shared().isMainThread();
        changed_.notify_all();
    }

    // Waits (draining the main queue) until `done` holds or ten seconds pass.
    bool waitFor(const std::function<bool()>& done) {
        // The predicate runs under the mutex while the main queue keeps draining. The result tells
        // whether it held before the ten seconds ran out.
        return cookies::MainQueue::shared().runUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return done();
            },
            10s);
    }
    // Lets a second pass of the watcher go by, so late events would show.
    void settle() {
        // The predicate never holds, so this always runs the main queue for the full 600ms, three
        // times the fixture watcher's 200ms.
        cookies::MainQueue::shared().runUntil([] { return false; }, 600ms);
    }
    // Takes no lock because it is called from inside a waitFor predicate, which already holds the
    // non-recursive mutex.
    bool postedContains(const std::string& entry) {
        return std::find(posted.begin(), posted.end(), entry) != posted.end();
    }
    bool delegatedContains(const std::string& entry) {
        return std::find(delegated.begin(), delegated.end(), entry) != delegated.end();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        posted.clear();
        delegated.clear();
    }
    // Returns a copy taken under the lock, so callers need not hold the mutex.
    std::vector<std::string> postedNow() {
        std::lock_guard lock(mutex_);
        return posted;
    }

    std::vector<std::string> posted;
    std::vector<std::string> delegated;
    bool onMainThread = true;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    cookies::NotificationCenter::Token token_ = 0;
};

void append(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next line runs.
    std::ofstream(file, std::ios::app) << text;
}

class KQueueFileWatcherTest : public ::testing::Test {
  protected:
    // Without this, delegate calls queued for the main thread would never run while a test waits.
    void SetUp() override { cookies::MainQueue::shared().adoptCurrentThread(); }
    qmtest::TempDir home;
    // Declared after home, so the watcher is destroyed before the temporary directory is removed.
    KQueueFileWatcher watcher{200ms};
};

} // namespace

TEST_F(KQueueFileWatcherTest, NamesComeInTheirOrder) {
    // With all bits set, the names come out in the order of their flags, seven in all. The default
    // event set maps to four of them.
    EXPECT_EQ(
        KQueueFileWatcher::namesOfEvents(~0u),
        (std::vector<std::string>{
            "FileWatcherRenameNotification", "FileWatcherWriteNotification", "FileWatcherDeleteNotification",
            "FileWatcherAttributeChangeNotification", "FileWatcherSizeIncreaseNotification",
            "FileWatcherLinkCountChangeNotification", "FileWatcherAccessRevocationNotification"}));
    EXPECT_EQ(KQueueFileWatcher::namesOfEvents(KQueueFileWatcher::kDefaultEvents).size(), 4u);
}

TEST_F(KQueueFileWatcherTest, WithoutDelegateAWriteIsPostedWithThePath) {
    const auto file = home.write("store/Cookies", "a");
    watcher.addPath(file);
    EXPECT_EQ(watcher.description(),
              "KQueueFileWatcher { watchedPaths = (" + file.string() + "), alwaysNotify = NO }");
    // Created after addPath, so it only hears events caused from here on.
    Received received(watcher);
    append(file, "b");
    EXPECT_TRUE(received.waitFor(
        [&] { return received.postedContains("FileWatcherWriteNotification " + file.string()); }));
    // Another file of the folder is none of the watcher's business.
    received.settle();
    received.clear();
    home.write("store/Other", "x");
    received.settle();
    EXPECT_TRUE(received.postedNow().empty());
}

TEST_F(KQueueFileWatcherTest, AnAttributeChangeIsNoWrite) {
    const auto file = home.write("Cookies", "a");
    watcher.addPath(file);
    Received received(watcher);
    // chmod changes only attributes; after settling, exactly one attribute notification and no
    // write must have arrived.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_TRUE(received.waitFor([&] { return !received.posted.empty(); }));
    received.settle();
    EXPECT_EQ(received.postedNow(),
              (std::vector<std::string>{"FileWatcherAttributeChangeNotification " + file.string()}));
}

TEST_F(KQueueFileWatcherTest, DatabaseChangesThroughWriteAheadLogAndReplacementAreWrites) {
    const auto database = home.path() / "cookies.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // In WAL mode, commits go to the -wal file beside the database, yet the watcher must still
    // report a write for the database path.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    watcher.addPath(database);
    Received received(watcher);
    const auto write = "FileWatcherWriteNotification " + database.string();
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(received.waitFor([&] { return received.postedContains(write); })) << "through the -wal file";
    sqlite3_close(db);

    // Replaced by a rename, as some browsers save their stores.
    received.settle();
    received.clear();
    const auto replacement = home.write("cookies.sqlite.tmp", "new");
    // The rename puts a different file at the watched path, which must still count as a write to
    // that path.
    std::filesystem::rename(replacement, database);
    EXPECT_TRUE(received.waitFor([&] { return received.postedContains(write); }));
    // Still watched after the replacement.
    received.clear();
    // A write to the new file is reported too, so the watch follows the path rather than the old
    // file.
    append(database, "more");
    EXPECT_TRUE(received.waitFor([&] { return received.postedContains(write); }));
}

TEST_F(KQueueFileWatcherTest, AStoreThatDoesNotExistYetIsSeenWhenMade) {
    // Neither the file nor its folders exist when the path is added.
    const auto store = home.path() / "chromium/Default/Network/Cookies";
    watcher.addPath(store);
    EXPECT_EQ(watcher.watchedPaths(), (std::vector<std::string>{store.string()}));
    Received received(watcher);
    std::filesystem::create_directories(store.parent_path());
    std::ofstream(store) << "x";
    EXPECT_TRUE(received.waitFor(
        [&] { return received.postedContains("FileWatcherWriteNotification " + store.string()); }));
}

TEST_F(KQueueFileWatcherTest, ADelegateHearsOnTheMainThreadAndAlwaysNotifyAlsoPosts) {
    const auto file = home.write("Cookies", "a");
    watcher.addPath(file);
    Received received(watcher);
    watcher.setDelegate(&received);
    EXPECT_EQ(watcher.delegate(), &received);
    const auto write = "FileWatcherWriteNotification " + file.string();
    append(file, "b");
    EXPECT_TRUE(received.waitFor([&] { return received.delegatedContains(write); }));
    EXPECT_TRUE(received.onMainThread);
    received.settle();
    // While a delegate is set and alwaysNotify is off, nothing is posted.
    EXPECT_TRUE(received.postedNow().empty()) << "a delegate takes the notification";

    // With alwaysNotify on, the notification is posted as well as delegated.
    watcher.setAlwaysNotify(true);
    append(file, "c");
    EXPECT_TRUE(received.waitFor([&] { return received.postedContains(write); }));

    // No delegate: posted again.
    watcher.setDelegate(nullptr);
    watcher.setAlwaysNotify(false);
    // Lets events from the earlier appends pass before clearing, so only the "d" write is checked.
    received.settle();
    received.clear();
    append(file, "d");
    EXPECT_TRUE(received.waitFor([&] { return received.postedContains(write); }));
    EXPECT_TRUE(received.delegated.empty());
}

TEST_F(KQueueFileWatcherTest, RemovedPathsAreNoLongerWatched) {
    const auto file = home.write("Cookies", "a");
    const auto other = home.write("Other", "a");
    watcher.addPath(file);
    watcher.addPath(other);
    // Only other stays watched, although writes to both files follow.
    watcher.removePath(file);
    Received received(watcher);
    append(file, "b");
    append(other, "b");
    EXPECT_TRUE(received.waitFor([&] { return !received.posted.empty(); }));
    received.settle();
    // A slow machine may deliver the write in two passes; never the removed path.
    for (const auto& entry : received.postedNow()) {
        EXPECT_EQ(entry, "FileWatcherWriteNotification " + other.string());
    }
    // After this, the watcher lists no paths at all.
    watcher.removeAllPathsFromQueue();
    EXPECT_TRUE(watcher.watchedPaths().empty());
}

TEST_F(KQueueFileWatcherTest, EndsWhileTheMainThreadIsBusy) {
    const auto file = home.write("Cookies", "a");
    Received received(watcher);
    {
        // Shorter interval than the fixture's, so the write is noticed during the 400ms sleep and
        // a delegate call is queued for a main thread that never drains.
        KQueueFileWatcher busy{100ms};
        busy.addPath(file);
        busy.setDelegate(&received);
        append(file, "b");
        // Nobody drains the main queue: the watcher thread waits for it, and
        // still ends when the watcher goes.
        std::this_thread::sleep_for(400ms);
    }
    // The call it gave up on is dropped.
    cookies::MainQueue::shared().drain();
    received.settle();
    EXPECT_TRUE(received.postedNow().empty());
    EXPECT_TRUE(received.waitFor([&] { return received.delegated.empty(); }));
}
