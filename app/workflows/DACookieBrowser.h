#pragma once

#include "DAApplicationStore.h"
#include "DAChangeJournal.h"
#include "DACookieFilter.h"
#include "DACookieStoreReadProblem.h"
#include "DALastChange.h"
#include "DASourceTabItem.h"
#include "DASourceTabItemScanner.h"
#include "DASourceTabItemValues.h"
#include "DAStoreChangeGuard.h"
#include "DAStoreChangeResult.h"
#include "DAStoreChangeRun.h"
#include "PropertyList.h"
#include "UserInterface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cookies {
class DAMaintenanceController;
class UserDefaults;
} // namespace cookies

namespace quillmoor {

class DACookieList;

// The cookie browser without its window: the loading run that builds one
// domain group per cookie host, the view of the groups (all browsers or one),
// the keep decision, and the cleaning run that removes from the browsers'
// stores every cookie of the listed groups that the keep decision gives up.
//
// A run's news come back to the thread that waited for it as one outcome,
// which replaces the groups it changed under the browser's lock. A group is
// never changed in place: a change makes a new group that replaces the old
// one, so a caller holding a group holds a snapshot no other thread alters.
class DACookieBrowser {
  public:
    using Group = std::shared_ptr<const DASourceTabItem>;
    // Told each stage of a scheduled run; its presence silences every message.
    using ScheduleBlock = std::function<void(const std::string& stage)>;
    static constexpr const char* kScanCompleted = "DASourcesTabScheduleBlockStageScanCompleted";
    static constexpr const char* kCleanCompleted = "DASourcesTabScheduleBlockStageCleanCompleted";

    // The filter, the interface and the defaults must outlive the browser.
    DACookieBrowser(cookies::DACookieFilter& filter, UserInterface& ui, cookies::UserDefaults& defaults,
                    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());
    // Waits for the cache task a cleaning started: it writes the defaults
    // and asks the filter for the browsers.
    ~DACookieBrowser();
    DACookieBrowser(const DACookieBrowser&) = delete;
    DACookieBrowser& operator=(const DACookieBrowser&) = delete;

    UserInterface& userInterface() const { return ui_; }
    const std::shared_ptr<DAApplicationStore>& store() const { return store_; }

    void setScheduleBlock(ScheduleBlock block) { scheduleBlock_ = std::move(block); }
    // The locations the cache task after a cleaning empties ("Run browser
    // maintenance after each cleaning"); by default the configuration's
    // manifest for the environment's layout (tests set one).
    // A task under way finishes first.
    void setMaintenanceManifest(std::optional<cookies::PropertyList> manifest);
    // Waits until the cache task the last cleanings started has done its work.
    void waitForMaintenance();
    // Where the full scans of loading read visits and bookmarks.
    void setHistory(DASourceTabItemScanner::HistoryLookUps history) { history_ = std::move(history); }

    // Reads all cookies, groups them by host (sorted by domain), scans each
    // group, lists them all and runs the automatic keeplist. A load that
    // `cancelled` stops between groups leaves the lists as they were and
    // answers false.
    bool load(const std::function<bool()>& cancelled = nullptr);
    // What the stores could not give since the last load began (a store
    // that did not open, cookies that could not be decrypted): the load
    // lists only the cookies it could read.
    std::vector<cookies::DACookieStoreReadProblem::Problem> readProblems() const;
    // Keeplists bookmarked domains, or domains visited often enough, as the
    // preferences say; answers the domains added.
    std::vector<std::string> createAutomaticCookieList();
    // Lists every group, or only those holding a cookie of one browser.
    void showAllBrowsers();
    void showBrowser(long browserID);

    std::vector<Group> groups() const;
    std::vector<Group> listedGroups() const;
    void setListedGroups(std::vector<Group> groups);
    // The same groups in another order: the view (one browser or all) stays.
    void reorderListedGroups(std::vector<Group> groups);
    // Changes the listed groups that `needsChange` picks: each is changed as
    // a copy, which replaces the group in every list.
    void updateListedGroups(const std::function<bool(const DASourceTabItem&)>& needsChange,
                            const std::function<void(DASourceTabItem&)>& change);
    // Scans again (quickly) the groups `which` picks, in every list.
    void rescanGroups(const std::function<bool(const DASourceTabItem&)>& which);
    // Drops groups of these domains from every list.
    void dropGroups(const std::vector<std::string>& domains);
    // What conditions (rules, searches) read of a group beyond its own facts.
    DASourceTabItemValues::LookUps lookUps() const;

    // The other listed groups holding a cookie whose name contains the name
    // of one of the group's cookies.
    std::vector<Group> findSimilar(const DASourceTabItem& group) const;
    // Clears the unread mark of every listed group.
    void markAllAsRead();
    // Takes in the cookies that appeared in the stores since they were last
    // read: each joins its domain's group, or makes a new one; either is
    // marked unread. Refused (nothing) while a removal runs or another
    // refresh is under way; else answers the domains of the groups touched.
    std::optional<std::vector<std::string>> refresh();
    // Opens the domain's site: in the browser owning its last cookie when the
    // preference says so, else in the default browser. False when it could
    // not be opened.
    bool visitDomain(const DASourceTabItem& group) const;

    // Offers to keeplist the groups holding login cookies that are not on the
    // keeplist yet; answers how many were added.
    std::size_t scanLoginCookies();
    // Adds a group to the full list in domain order (a restored one), scanned
    // in full; a group of that domain already listed takes its new cookies.
    void insertGroup(DASourceTabItem item);
    // Cookies changed in place or added in their stores (an edit, a limit,
    // a new cookie, or the undoing of one): each group takes the new records
    // of its cookies, keeping their rows, and loses the `gone` ones; a cookie
    // of a domain without a group makes one, a group left without cookies
    // goes. Answers the domains of the changed groups.
    std::vector<std::string> takeRewrittenCookies(const std::vector<cookies::DAHTTPCookie>& cookies,
                                                  const std::vector<cookies::DAHTTPCookie>& gone = {});
    // The group of a domain (its host form also matches); null when none.
    Group groupWithDomain(const std::string& domain) const;

    int listStatus(const DASourceTabItem& group) const;
    bool shouldKeep(const DASourceTabItem& group) const;
    // The keep decision from a group's facts and its list status: a matching
    // rule decides; else the keeplist keeps; else tracking goes; else the
    // group stays unless it is blacklisted.
    static bool shouldKeep(const DASourceTabItem& group, int listStatus);

    // The cookies a cleaning run removes, in list order: all cookies of a
    // not-kept group with a rule or on the blacklist, else only its tracking
    // cookies. In one browser's view, only that browser's cookies.
    std::vector<cookies::DAHTTPCookie> cookiesToClean() const;
    // Removes those cookies through the filter, records each one that left
    // its store in the cleaning statistics and waits for the end of the
    // batch. The result holds the cookies removed, those that could not be,
    // or why nothing was (the undo record could not be written). Nothing to
    // remove is told to the user.
    DAStoreChangeResult clean();
    // Removes cookies chosen by hand (not counted in the cleaning statistics)
    // and waits for the end; the result's changed cookies are those removed.
    DAStoreChangeResult removeCookiesOfGroups(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Takes cookies out of their stores without counting them as removed
    // anywhere (a copy taken back, a cookie a copy replaces) and waits for
    // the end; the result's changed cookies are those that left a store.
    DAStoreChangeResult withdrawCookies(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Puts cookies back into their browsers' stores and waits for the end;
    // the result's changed cookies are those that entered a store (not those
    // the stores held already).
    DAStoreChangeResult insertCookies(const std::vector<cookies::DAHTTPCookie>& cookies);

    using Failure = DAStoreChangeResult::Failure;
    // Before a removal: the undo record names every cookie about to leave, so
    // that a run stopped midway can still be undone. Answers why not when it
    // cannot be written; nothing may be removed then.
    std::optional<std::string> beginRecordedChange(DALastChange::Kind kind,
                                                   const std::vector<cookies::DAHTTPCookie>& cookies);
    // After the removal: the record holds what really left the stores, or
    // the record before it again when nothing did.
    void recordLastChange(DALastChange::Kind kind, const DAStoreChangeResult& removal);
    // When the change does not happen after all: the record before it again.
    void abandonRecordedChange();
    cookies::UserDefaults& defaults() const { return defaults_; }
    // The engine the browser works through (its classification, for the inspector).
    cookies::DACookieFilter& filter() const { return filter_; }
    // The installed browser modules, in the filter's order.
    std::vector<cookies::DABrowserInstancePtr> filterModules() const {
        return filter_.currentBrowserInstances();
    }
    cookies::DABrowserInstancePtr moduleNamed(const std::string& name) const {
        return filter_.instanceWithName(name);
    }
    cookies::DABrowserInstancePtr filterModuleWithBrowserID(long browserID) const {
        return filter_.instanceWithBrowserID(browserID);
    }
    void setTreatInternetPluginsAsTrackingCookies(bool value) {
        filter_.setTreatInternetPluginsAsTrackingCookies(value);
    }
    // The domain group a cookie belongs to: the host of its domain.
    static std::string groupKeyOf(const cookies::DAHTTPCookie& cookie) { return groupKey(cookie); }
    // Whether a removal or insertion runs, or new cookies are taken in.
    bool busy() const;
    // Before cookies of a running browser are removed: asks whether to go on,
    // as the browser may not see the change until it is closed. False when the
    // user (or the cancel choice) declines.
    bool confirmRunningBrowsers(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Before the stores of these cookies are changed: asks about running
    // browsers (not in a scheduled run) and keeps a copy of each store in the
    // backup folder, saying where. False when the user declines or a copy
    // fails (said); nothing may then be changed.
    bool prepareToChange(const std::vector<cookies::DAHTTPCookie>& cookies);
    void setBackupFolder(std::filesystem::path folder);

  private:
    // Carries out a run through the runner, then brings the groups and the
    // statistics up to date; answers what the run did.
    DAStoreChangeResult runChange(DAStoreChangeRun::Kind kind,
                                  const std::vector<cookies::DAHTTPCookie>& cookies, bool recordStatistics);
    // After a run: rescans the groups that lost cookies, drops the empty
    // ones and stores the statistics.
    void finishRun(const DAStoreChangeRun::Outcome& outcome);
    // The group key of a cookie: the host of its domain.
    static std::string groupKey(const cookies::DAHTTPCookie& cookie);
    // New groups in place of old ones (null: the old one leaves the lists),
    // applied to every list in one pass.
    using Replacements = std::unordered_map<const DASourceTabItem*, Group>;
    void applyReplacements(const Replacements& replacements);
    // A copy of a group to change.
    static std::shared_ptr<DASourceTabItem> copyOf(const Group& group);
    // The keeplist and blacklist through one connection for the browser's
    // look-ups (a connection per group would open the store thousands of times).
    std::shared_ptr<DACookieList> cookieLists() const;

    // Whether the cookie is partitioned under a keeplisted site: it is that
    // site's data (the browser sends it on that site only), kept whatever
    // its own domain's group says.
    // `keptSites` remembers each partition's answer for the run.
    static bool isKeptSiteData(const cookies::DAHTTPCookie& cookie, DACookieList& list,
                               std::unordered_map<std::string, bool>& keptSites);
    std::vector<cookies::DAHTTPCookie> cookiesToClean(DACookieList& list) const;
    // The record of the change under way, handed over once.
    std::optional<DAChangeJournal> takeJournal();
    std::vector<std::string> processUpdatedCookies(const std::vector<cookies::DAHTTPCookie>& cookies);
    DAStoreChangeResult runRemoval(const std::vector<cookies::DAHTTPCookie>& cookies, bool recordStatistics,
                                   bool counted = true);
    // Plays a sound of the program when the user wants sounds.
    void playSound(const std::string& name) const;
    // Starts the browser caches' task in the background; the browser waits
    // for it when it goes.
    void startCacheMaintenance();

    cookies::DACookieFilter& filter_;
    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    std::shared_ptr<DAApplicationStore> store_;
    mutable std::mutex listsMutex_;
    mutable std::shared_ptr<DACookieList> lists_;
    // Rescans groups that lose cookies during a cleaning run.
    std::unique_ptr<DASourceTabItemScanner> scanner_;
    ScheduleBlock scheduleBlock_;
    std::optional<cookies::PropertyList> maintenanceManifest_;
    // Runs the cache task after cleanings (made on first use).
    std::unique_ptr<cookies::DAMaintenanceController> maintenance_;
    DAStoreChangeGuard guard_;
    DAStoreChangeRun runner_;
    DASourceTabItemScanner::HistoryLookUps history_;

    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> readProblemsMark_{0};
    std::vector<Group> groups_;
    std::vector<Group> listed_;
    std::unordered_map<std::string, Group> byDomain_;
    // The undo record of the change under way, until it is recorded.
    std::optional<DAChangeJournal> journal_;
    // A removal or insertion runs, or its groups are brought up to date.
    bool cleaning_ = false;
    bool processingNewCookies_ = false;
    // The browser whose view is listed; none for all browsers or a search.
    std::optional<long> shownBrowser_;
};

} // namespace quillmoor
