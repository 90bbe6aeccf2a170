/*
 * Tests the cookie filter against in-memory fake browser modules. Each FakeModule serves one
 * shared FakeStore, tags every cookie it reads with its browser ID in the comment property, and
 * expects that tag to be gone when a cookie comes back for deletion. The fixture offers three
 * modules, with IDs 2, 3 and 7, and counts how often the filter builds its module list; a test can
 * mark ID 7 as not installed. Batch removals and insertions finish on other threads. Tests
 * therefore wait for the Recorder's finish signal and for waitUntilIdle, then read the recorded
 * callbacks under the Recorder's mutex.
 */
#include "DACookieFilter.h"

#include "DACookieFilterConstants.h"
#include "HTTPClient.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace cookies;
using namespace std::chrono_literals;

namespace {

// An in-memory store shared by the module instances of one browser ID.
struct FakeStore {
    // Guards the fields below against the filter's worker threads; each FakeModule method that
    // touches the store takes it.
    std::mutex mutex;
    std::vector<DAHTTPCookie> cookies; // as a store holds them: no browser ID
    // Names handed to a delete that did not fail, in call order, including names the store did not
    // hold.
    std::vector<std::string> deleted;
    // Cookies exactly as passed to setCookie, tag included, but only those that were actually
    // added.
    std::vector<DAHTTPCookie> set;
    // Makes cookies() throw, the way a corrupt database read would.
    bool throwOnRead = false;
    // Names of cookies whose removal or insertion fails.
    std::set<std::string> failing;
    // The fixture's isInstalled reads this only for browser ID 7.
    bool installed = true;
    // Held by a test to stop deletes midway.
    std::mutex gate;
};

class FakeModule : public DABrowserInstance {
  public:
    FakeModule(long id, std::string name, std::shared_ptr<FakeStore> store, const Environment& environment)
        : DABrowserInstance(environment), id_(id), name_(std::move(name)), store_(std::move(store)) {}

    // Returns tagged copies so the filter can route each cookie back to this module; the copies
    // kept in the store stay untagged.
    std::vector<DAHTTPCookie> cookies() override {
        std::lock_guard lock(store_->mutex);
        if (store_->throwOnRead) {
            throw std::runtime_error("database disk image is malformed");
        }
        std::vector<DAHTTPCookie> result;
        for (const auto& cookie : store_->cookies) {
            result.push_back(
                DAHTTPCookie::setPropertyForKey(std::to_string(id_), NSHTTPCookieComment, cookie));
        }
        return result;
    }
    DAChangeOutcome deleteCookie(const DAHTTPCookie& cookie) override {
        // The gate is taken before the store mutex, so a test holding the gate stalls deletes
        // while reads through cookies() still go ahead.
        std::lock_guard gate(store_->gate);
        std::lock_guard lock(store_->mutex);
        // Fails the test if the filter passes on a cookie that still carries its browser ID tag.
        EXPECT_FALSE(cookie.comment().has_value()) << "the browser ID never reaches a store";
        if (store_->failing.count(cookie.name()) != 0) {
            return DAChangeOutcome::failed("database is locked");
        }
        store_->deleted.push_back(cookie.name());
        // Matching is by name only; if nothing was erased, the result is unchanged, which the
        // filter reports with an empty reason.
        const auto erased =
            std::erase_if(store_->cookies, [&](const DAHTTPCookie& c) { return c.name() == cookie.name(); });
        return erased > 0 ? DAChangeOutcome::changed() : DAChangeOutcome::unchanged();
    }
    DAChangeOutcome setCookie(const DAHTTPCookie& cookie) override {
        std::lock_guard lock(store_->mutex);
        if (store_->failing.count(cookie.name()) != 0) {
            return DAChangeOutcome::failed("database is locked");
        }
        // Presence is checked on the untagged form, so a cookie the store already holds comes back
        // unchanged and is not recorded in set.
        const auto stripped = DAHTTPCookie::stripPropertiesUsingSource(cookie);
        if (std::find(store_->cookies.begin(), store_->cookies.end(), stripped) != store_->cookies.end()) {
            return DAChangeOutcome::unchanged();
        }
        store_->set.push_back(cookie);
        store_->cookies.push_back(stripped);
        return DAChangeOutcome::changed();
    }
    long browserID() const override { return id_; }
    std::optional<std::string> name() const override { return name_; }

  private:
    long id_;
    std::string name_;
    std::shared_ptr<FakeStore> store_;
};

// Every test cookie gets the same expiry and value, and only name, browser and domain vary; the
// factory result is dereferenced directly, so these arguments must produce a cookie.
DAHTTPCookie cookie(const std::string& name, long browser, const std::string& domain = "example.com") {
    return *DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, "v", browser, false);
}

// Records the delegate callbacks.
class Recorder : public DACookieFilterDelegate {
  public:
    // Counted atomically outside the mutex; tests read it with load().
    void didStartProcessing(DACookieFilter&) override { ++starts; }
    void didRemoveCookie(DACookieFilter&, const DAHTTPCookie& c) override {
        std::lock_guard lock(mutex);
        removed.push_back(c.name());
    }
    void didInsertCookie(DACookieFilter&, const DAHTTPCookie& c) override {
        std::lock_guard lock(mutex);
        inserted.push_back(c.name());
    }
    void didNotChangeCookie(DACookieFilter&, const DAHTTPCookie& c, const DAChangeOutcome& outcome) override {
        std::lock_guard lock(mutex);
        unchanged.emplace_back(c.name(), outcome.reason());
    }
    void didFinishProcessing(DACookieFilter&) override {
        std::lock_guard lock(mutex);
        // The count is raised under the mutex before notifying, so a waiter checking its predicate
        // cannot miss it.
        ++finishes;
        changed.notify_all();
    }
    // Waits up to 10 s and returns false on timeout; it stays true after the first finish, so it
    // cannot tell a second batch's finish apart.
    bool waitForFinish() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return finishes > 0; });
    }
    std::atomic<int> starts{0};
    std::mutex mutex;
    std::condition_variable changed;
    int finishes = 0;
    std::vector<std::string> removed;
    std::vector<std::string> inserted;
    // Name and reason (empty when there was nothing to do).
    std::vector<std::pair<std::string, std::string>> unchanged;
};

class DACookieFilterTest : public ::testing::Test {
  protected:
    DACookieFilterTest() {
        // Store 3 holds a and b and store 2 holds c, all untagged, so three cookies are visible
        // across the modules; store 7 starts empty.
        chrome->cookies = {strip(cookie("a", 3)), strip(cookie("b", 3))};
        firefox->cookies = {strip(cookie("c", 2))};
    }

    static DAHTTPCookie strip(const DAHTTPCookie& c) { return DAHTTPCookie::stripPropertiesUsingSource(c); }

    // Each module-list build makes fresh FakeModule objects over the same shared stores, so store
    // contents survive a refresh, and moduleListBuilds shows how often the filter asked. The count
    // server is switched off and the HTTP client gets an empty path, so the filter reaches no
    // network.
    std::unique_ptr<DACookieFilter> makeFilter() {
        DACookieFilter::Options options;
        options.environment = environment;
        options.defaults = &defaults;
        options.modules = [this] {
            ++moduleListBuilds;
            return std::vector<DABrowserInstancePtr>{
                std::make_shared<FakeModule>(2, "Mozilla Firefox", firefox, environment),
                std::make_shared<FakeModule>(3, "Google Chrome", chrome, environment),
                std::make_shared<FakeModule>(7, "iCab", icab, environment)};
        };
        // Only ID 7 can be reported as not installed; the other two modules always count as
        // installed.
        options.isInstalled = [this](DABrowserInstance& module) {
            return module.browserID() != 7 || icab->installed;
        };
        options.applicationSupportDirectory = home.path() / "support";
        options.httpClient = std::make_shared<HTTPClient>(std::filesystem::path());
        options.serverSettings = DAGlobalDeletionCount::Settings{};
        options.serverSettings->enabled = false;
        options.monitorResumeDelay = 1ms;
        auto filter = std::make_unique<DACookieFilter>(options);
        // The recorder is a fixture member and outlives the filter, which each test holds as a
        // local.
        filter->setDelegate(&recorder);
        return filter;
    }

    qmtest::TempDir home;
    Environment environment{home.path(), Environment::Layout::Linux};
    UserDefaults defaults{home.path() / "prefs.plist"};
    std::shared_ptr<FakeStore> chrome = std::make_shared<FakeStore>();
    std::shared_ptr<FakeStore> firefox = std::make_shared<FakeStore>();
    std::shared_ptr<FakeStore> icab = std::make_shared<FakeStore>();
    Recorder recorder;
    std::atomic<int> moduleListBuilds{0};
};

TEST_F(DACookieFilterTest, InstalledModulesAreSortedByNameAndLookedUp) {
    // With ID 7 not installed only two modules remain, listed by name; an unknown application name
    // maps to 0 and an absent ID to null.
    icab->installed = false;
    auto filter = makeFilter();
    std::vector<std::string> names;
    for (const auto& module : filter->currentBrowserInstances()) {
        names.push_back(*module->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Google Chrome", "Mozilla Firefox"}));
    EXPECT_EQ(filter->browserIDForApplicationName("Google Chrome"), 3);
    EXPECT_EQ(filter->browserIDForApplicationName("Netscape"), 0);
    EXPECT_EQ(filter->instanceWithBrowserID(7), nullptr);
    EXPECT_EQ(filter->instanceWithBrowserID(3)->name(), "Google Chrome");
}

// Making a filter reads no store, makes no folder and reaches no network:
// all of that waits for an explicit call.
TEST_F(DACookieFilterTest, TheConstructorTouchesNothing) {
    DACookieFilter::Options options;
    options.environment = environment;
    options.defaults = &defaults;
    options.modules = [this] {
        ++moduleListBuilds;
        return std::vector<DABrowserInstancePtr>{};
    };
    options.serverSettings = DAGlobalDeletionCount::Settings{};
    options.serverSettings->enabled = false;
    const DACookieFilter filter(options);
    EXPECT_EQ(moduleListBuilds.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(environment.programDataFolder()));
}

// Reading 100,000 cookies asks for each one's module: the list is found once
// and kept until refreshed.
TEST_F(DACookieFilterTest, ModulesAreFoundOnceUntilRefreshed) {
    icab->installed = false;
    auto filter = makeFilter();
    EXPECT_EQ(moduleListBuilds.load(), 0) << "the constructor reads nothing";
    // The first lookup builds the list, and the later lookups and allCookies reuse it, which gives
    // one build in total.
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(filter->instanceWithBrowserID(3), nullptr);
    }
    (void)filter->allCookies();
    EXPECT_EQ(moduleListBuilds.load(), 1);
    // A module installed after the list was built stays invisible until refreshBrowserInstances
    // rebuilds the list, which is the second build.
    icab->installed = true;
    EXPECT_EQ(filter->instanceWithBrowserID(7), nullptr);
    filter->refreshBrowserInstances();
    EXPECT_NE(filter->instanceWithBrowserID(7), nullptr);
    EXPECT_EQ(moduleListBuilds.load(), 2);
}

TEST_F(DACookieFilterTest, AllCookiesSkipsAModuleThatThrows) {
    auto filter = makeFilter();
    EXPECT_EQ(filter->allCookies().size(), 3u);
    // Once store 3 throws, its two cookies are dropped, but store 2's single cookie still comes
    // back and the error is logged under the module's class name.
    chrome->throwOnRead = true;
    qmtest::LogCapture log;
    const auto cookies = filter->allCookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies.front().name(), "c");
    EXPECT_TRUE(
        log.contains("[FakeModule] Quillmoor has encountered an error: \"database disk image is malformed\" "
                     "(DACookieFilterErrorDomain Error -2)"));
    EXPECT_EQ(filter->cookiesForBrowser(2).size(), 1u);
}

TEST_F(DACookieFilterTest, NewCookiesAreReportedOnce) {
    auto filter = makeFilter();
    // loadCookies marks the current three as seen, so newCookies reports only cookies added later,
    // and each of them only once.
    EXPECT_EQ(filter->loadCookies().size(), 3u);
    EXPECT_TRUE(filter->newCookies().empty());
    chrome->cookies.push_back(strip(cookie("fresh", 3)));
    const auto fresh = filter->newCookies();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh.front().name(), "fresh");
    EXPECT_TRUE(filter->newCookies().empty());
}

TEST_F(DACookieFilterTest, RemovalBatchRoutesReportsAndRecords) {
    icab->installed = false; // "ghost" belongs to a browser that is not installed
    auto filter = makeFilter();
    // -1 means no batch is running; an empty batch starts nothing and calls no delegate method.
    EXPECT_FLOAT_EQ(filter->operationProgress(), -1.0f);
    filter->removeCookies({});
    EXPECT_EQ(recorder.starts.load(), 0);

    // ghost belongs to the uninstalled ID 7, so it is reported as unchanged. The removed order a,
    // b, c, though c was given second, shows each store's cookies being sent together.
    filter->removeCookies({cookie("a", 3), cookie("c", 2), cookie("b", 3), cookie("ghost", 7)});
    // The recorder's wait covers the delegate's finish callback, and waitUntilIdle covers the
    // filter's own work, before its manifest, undo list and seen list are read.
    ASSERT_TRUE(recorder.waitForFinish());
    filter->waitUntilIdle();
    EXPECT_EQ(recorder.starts.load(), 1);
    // Each browser's cookies go to its store together, in order.
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.removed, (std::vector<std::string>{"a", "b", "c"}));
        ASSERT_EQ(recorder.unchanged.size(), 1u);
        EXPECT_EQ(recorder.unchanged[0].first, "ghost");
    }
    std::vector<std::string> manifest;
    for (const auto& c : filter->lastOperationManifest()) {
        manifest.push_back(c.name());
    }
    EXPECT_EQ(manifest, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(chrome->deleted, (std::vector<std::string>{"a", "b"}));
    // Only the three cookies actually removed get undo entries, matching the manifest.
    EXPECT_EQ(filter->undoManager().objects().size(), 3u);
    EXPECT_FLOAT_EQ(filter->operationProgress(), -1.0f);
    // The seen list was refreshed: nothing counts as new afterwards.
    EXPECT_TRUE(filter->newCookies().empty());
}

// A cookie its store failed to remove is no removed cookie: no undo entry,
// no manifest line, no count, and the delegate hears why.
TEST_F(DACookieFilterTest, AFailedRemovalIsNeverCountedAsRemoved) {
    // Store 3 now holds a, b and _ga; b and _ga fail and gone was never stored, so of the four
    // only a is removed.
    chrome->cookies.push_back(strip(cookie("_ga", 3)));
    chrome->failing = {"_ga", "b"};
    auto filter = makeFilter();
    filter->removeCookies({cookie("a", 3), cookie("b", 3), cookie("_ga", 3), cookie("gone", 3)});
    ASSERT_TRUE(recorder.waitForFinish());
    filter->waitUntilIdle();
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.removed, std::vector<std::string>{"a"});
        // A failed store call passes its message on as the reason, while a name the store did not
        // hold gives an empty reason.
        EXPECT_EQ(recorder.unchanged,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"b", "database is locked"}, {"_ga", "database is locked"}, {"gone", ""}}));
    }
    ASSERT_EQ(filter->lastOperationManifest().size(), 1u);
    EXPECT_EQ(filter->undoManager().objects().size(), 1u);
    // _ga is the only cookie here that the count treats as tracking, and since its removal failed
    // the count stays 0.
    EXPECT_EQ(filter->totalDeletionCount(), 0) << "the tracking cookie stayed";
    // b and _ga remain: three stored cookies minus the one removal that succeeded.
    EXPECT_EQ(chrome->cookies.size(), 2u);
}

TEST_F(DACookieFilterTest, LocalCountGrowsOnlyForTrackingCookies) {
    chrome->cookies.push_back(strip(cookie("_ga", 3)));
    chrome->cookies.push_back(strip(cookie("plain", 3)));
    auto filter = makeFilter();
    filter->removeCookies({cookie("_ga", 3), cookie("plain", 3)});
    ASSERT_TRUE(recorder.waitForFinish());
    filter->waitUntilIdle();
    // Two cookies are removed, but only _ga counts toward the local total, giving 1.
    EXPECT_EQ(filter->totalDeletionCount(), 1);
}

TEST_F(DACookieFilterTest, SingleRemovalCallsNoBatchCallbacks) {
    auto filter = makeFilter();
    // A single removal reports didRemoveCookie without the start and finish callbacks, so only
    // waitUntilIdle is used to wait.
    filter->removeCookie(cookie("a", 3));
    filter->waitUntilIdle();
    EXPECT_EQ(recorder.starts.load(), 0);
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.finishes, 0);
    EXPECT_EQ(recorder.removed, std::vector<std::string>{"a"});
    EXPECT_EQ(chrome->deleted, std::vector<std::string>{"a"});
}

TEST_F(DACookieFilterTest, InsertionSkipsCookiesTheStoreHolds) {
    icab->installed = false; // "lost" belongs to a browser that is not installed
    auto filter = makeFilter();
    // a is already in store 3, so it comes back unchanged with an empty reason, and new is added.
    // lost belongs to the uninstalled ID 7, so it gets a non-empty reason and reaches no store.
    filter->insertCookies({cookie("a", 3), cookie("new", 3), cookie("lost", 7)});
    ASSERT_TRUE(recorder.waitForFinish());
    filter->waitUntilIdle();
    ASSERT_EQ(chrome->set.size(), 1u);
    EXPECT_EQ(chrome->set.front().name(), "new");
    // The filter strips the browser ID tag before handing a new cookie to its store.
    EXPECT_FALSE(chrome->set.front().comment().has_value());
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.inserted, std::vector<std::string>{"new"});
    ASSERT_EQ(recorder.unchanged.size(), 2u);
    EXPECT_EQ(recorder.unchanged[0], (std::pair<std::string, std::string>{"a", ""}));
    EXPECT_EQ(recorder.unchanged[1].first, "lost");
    EXPECT_FALSE(recorder.unchanged[1].second.empty());
}

TEST_F(DACookieFilterTest, UndoPutsTheCookieBackWithItsBrowserID) {
    auto filter = makeFilter();
    filter->removeCookie(cookie("a", 3));
    filter->waitUntilIdle();
    // Undo hands the removed cookie to setCookie still tagged with browser ID 3, and the store
    // goes back from one cookie to two.
    const auto restored = filter->undoManager().undo();
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(chrome->set.size(), 1u);
    EXPECT_EQ(chrome->set.front().comment(), "3");
    EXPECT_EQ(chrome->cookies.size(), 2u);
}

// A module whose deletes wait at a gate, so a run can be cancelled between
// its store batches.
TEST_F(DACookieFilterTest, CancelStopsTheBatchAndFinishes) {
    // Three full batches give a cancel later store batches to drop.
    const int total = static_cast<int>(DACookieFilter::kOperationBatchSize) * 3;
    for (int i = 0; i < total; ++i) {
        chrome->cookies.push_back(strip(cookie("k" + std::to_string(i), 3)));
    }
    auto filter = makeFilter();
    std::vector<DAHTTPCookie> batch;
    for (int i = 0; i < total; ++i) {
        batch.push_back(cookie("k" + std::to_string(i), 3));
    }
    // While the gate is held, the first delete blocks on a worker thread, so progress read right
    // after removeCookies lies in [0, 1) and the cancel lands mid-run.
    std::unique_lock gate(chrome->gate); // holds the first delete
    filter->removeCookies(batch);
    const float progress = filter->operationProgress();
    EXPECT_GE(progress, 0.0f);
    EXPECT_LT(progress, 1.0f);
    filter->cancel();
    // Opening the gate after the cancel lets the blocked delete return. The run then ends with a
    // finish callback and fewer removals than cookies, and progress goes back to -1.
    gate.unlock();
    filter->waitUntilIdle();
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_GE(recorder.finishes, 1);
        EXPECT_LT(recorder.removed.size(), static_cast<std::size_t>(total));
    }
    EXPECT_FLOAT_EQ(filter->operationProgress(), -1.0f);
}

} // namespace
