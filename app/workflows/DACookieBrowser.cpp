/*
 * Keeps the cookie listing. load() reads every cookie through the filter, groups them by host into
 * DASourceTabItem objects, scans each one, and publishes three views under mutex_: groups_ (every
 * group), listed_ (the groups shown, in shown order) and byDomain_ (look-up by domain). Within
 * this class a published group is not changed in place: a change copies it with copyOf, changes
 * and rescans the copy without the lock, and swaps it in through applyReplacements, where a null
 * copy removes the group. Store changes go through runChange, which sets cleaning_ so busy() and
 * refresh() hold off; finishRun then takes the departed cookies out of their groups, and a
 * cleaning is bracketed by a DAChangeJournal.
 */
#include "DACookieBrowser.h"

#include "DAAlert.h"
#include "DACleaningStatisticsManager.h"
#include "DACookieDefinitions.h"
#include "DACookieList.h"
#include "DADataKey.h"
#include "DAFaviconFetcher.h"
#include "DALastChange.h"
#include "DAMaintainTab.h"
#include "DAMaintenanceController.h"
#include "DASmartCleaningManager.h"
#include "DATranslation.h"
#include "DomainTools.h"
#include "Log.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace quillmoor {

namespace {
// These preference keys are read from the defaults each time they are used, not cached, so a
// changed preference counts from the next call.
constexpr const char* kTreatInternetPluginsAsTrackingCookies = "kTreatInternetPluginsAsTrackingCookies";
constexpr const char* kAutoKeeplistVisitsBookmarked = "kAutoKeeplistVisitsBookmarked";
constexpr const char* kAutoKeeplistVisits = "kAutoKeeplistVisits";
constexpr const char* kAutoKeeplistVisitsFrequency = "kAutoKeeplistVisitsFrequency";
constexpr const char* kOpenURLsWithOwner = "kOpenURLsWithOwner";
constexpr const char* kMaintainBrowsersAfterClean = "kMaintainBrowsersAfterClean";
constexpr const char* kPlayNotificationSounds = "kPlayNotificationSounds";
constexpr const char* kShowNotificationCenterNotifications = "kShowNotificationCenterNotifications";
} // namespace

// guard_ and runner_ are built from the same filter and interface references as this object, so
// those must outlive it.
DACookieBrowser::DACookieBrowser(cookies::DACookieFilter& filter, UserInterface& ui,
                                 cookies::UserDefaults& defaults, std::shared_ptr<DAApplicationStore> store)
    : filter_(filter), ui_(ui), defaults_(defaults), store_(std::move(store)), guard_(filter, ui, defaults),
      runner_(filter, ui) {}

DACookieBrowser::~DACookieBrowser() {
    // A running maintenance task is waited for before maintenance_ is destroyed along with this
    // object.
    waitForMaintenance();
}

void DACookieBrowser::setMaintenanceManifest(std::optional<cookies::PropertyList> manifest) {
    // The next task is made with the new manifest.
    waitForMaintenance();
    // startCacheMaintenance builds a controller only when none exists, so the manifest takes
    // effect only once the old controller is dropped. Waiting first keeps a running task from
    // being destroyed in the middle of its work.
    maintenance_.reset();
    maintenanceManifest_ = std::move(manifest);
}

void DACookieBrowser::waitForMaintenance() {
    if (maintenance_) {
        maintenance_->waitUntilFinished();
    }
}

bool DACookieBrowser::load(const std::function<bool()>& cancelled) {
    // An empty function counts as never cancelled.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    // The mark lets readProblems() report only the problems from this load onward.
    readProblemsMark_ = cookies::DACookieStoreReadProblem::mark();
    filter_.setTreatInternetPluginsAsTrackingCookies(
        defaults_.boolForKey(kTreatInternetPluginsAsTrackingCookies));
    // The definitions are read once, before the first classification.
    filter_.definitions().snapshot();

    // Group by host; a domain that gives no host is its own key. The map
    // keeps the keys in plain text order.
    const auto cookies = filter_.loadCookies();
    if (stop()) {
        return false;
    }
    ui_.progressStart(tr("Processing Cookies"), static_cast<double>(cookies.size()));
    std::map<std::string, std::vector<cookies::DAHTTPCookie>> byHost;
    for (const auto& cookie : cookies) {
        byHost[groupKey(cookie)].push_back(cookie);
    }

    ui_.progressFinish();
    ui_.progressStart(tr("Creating Objects"), static_cast<double>(cookies.size()));
    // This is the same shared list object that cookieLists() hands to later scans. The first
    // scanner may capture it by reference because it lives only for this call.
    DACookieList& list = *cookieLists();
    DASourceTabItemScanner scanner(filter_, DASmartCleaningManager(store_).availableRules(),
                                   [&list](const std::string& domain) { return list.statusForURL(domain); });
    scanner.setHistory(history_);
    std::vector<Group> built;
    for (auto& [domain, groupCookies] : byHost) {
        auto item = DASourceTabItem::initWithDomain(domain, std::move(groupCookies));
        // A domain that initWithDomain rejects is skipped, and its cookies appear in no group.
        if (!item) {
            continue;
        }
        auto group = std::make_shared<DASourceTabItem>(std::move(*item));
        // When cancelled part-way, the groups built so far are dropped and the earlier state stays
        // published.
        if (stop()) {
            ui_.progressFinish();
            return false;
        }
        // The second argument asks for the full scan used for new groups; rescans of changed
        // copies elsewhere pass only the group.
        scanner.scan(*group, true);
        ui_.setStatus(trf("Scanning \"{}\" ...", group->domain()));
        ui_.progressAdvance(static_cast<double>(group->cookies().size()));
        built.push_back(std::move(group));
    }
    ui_.progressFinish();

    // Later scans look up the list status through the browser's one connection.
    auto lists = cookieLists();
    // This scanner captures the shared pointer rather than a reference, so the list object stays
    // alive for scans after load() returns.
    auto quickScanner = std::make_unique<DASourceTabItemScanner>(
        filter_, DASmartCleaningManager(store_).availableRules(),
        [lists](const std::string& domain) { return lists->statusForURL(domain); });
    quickScanner->setHistory(history_);

    std::unordered_map<std::string, Group> byDomain;
    for (const auto& group : built) {
        byDomain.emplace(group->domain(), group);
    }
    {
        // All four members are replaced under one lock, so readers never see a new groups_ beside
        // an old byDomain_. listed_ starts as every group.
        std::lock_guard lock(mutex_);
        scanner_ = std::move(quickScanner);
        groups_ = built;
        listed_ = std::move(built);
        byDomain_ = std::move(byDomain);
    }
    // This runs after publishing because it walks listedGroups().
    createAutomaticCookieList();
    // A scheduled run is told through its callback and plays no sound.
    if (scheduleBlock_) {
        scheduleBlock_(kScanCompleted);
    } else {
        playSound("Loading_Completed");
    }
    return true;
}

void DACookieBrowser::playSound(const std::string& name) const {
    if (defaults_.boolForKey(kPlayNotificationSounds)) {
        ui_.playSound(name);
    }
}

// Returns the domains newly added to the keeplist. When the bookmark preference is on, only
// bookmarks decide and visit counts are ignored. Visits count only when a visitCount function was
// set; without one, nothing is added. For example, with a frequency of 5, a domain with 7 visits
// is added and one with 4 is not. A domain already on the keeplist, or one whose insert fails, is
// not counted.
std::vector<std::string> DACookieBrowser::createAutomaticCookieList() {
    const bool bookmarked = defaults_.boolForKey(kAutoKeeplistVisitsBookmarked);
    const bool visits = defaults_.boolForKey(kAutoKeeplistVisits);
    const auto frequency = defaults_.integerForKey(kAutoKeeplistVisitsFrequency);
    std::vector<std::string> added;
    if (!bookmarked && !visits) {
        return added;
    }
    ui_.setStatus(tr("Updating Domain Keeplist ..."));
    // A separate list object, marked as an automatic operation, does the inserts instead of the
    // shared one from cookieLists().
    DACookieList list(store_);
    list.setAutomaticOperation(true);
    for (const auto& group : listedGroups()) {
        bool keep = false;
        if (bookmarked) {
            keep = group->bookmarked;
        } else if (history_.visitCount) {
            keep = history_.visitCount(group->domain()) >= frequency;
        }
        if (keep && list.statusForURL(group->domain()) != DACookieList::kKeeplist &&
            list.insertURLIntoList(group->domain(), DACookieList::kKeeplist)) {
            added.push_back(group->domain());
        }
    }
    return added;
}

void DACookieBrowser::showAllBrowsers() {
    std::lock_guard lock(mutex_);
    // Any order set through reorderListedGroups or setListedGroups is replaced by the full list in
    // groups_ order.
    listed_ = groups_;
    shownBrowser_.reset();
}

// Lists each group whose browserIDs contain the ID, and remembers the ID so that cookiesToClean
// takes only that browser's cookies from those groups.
void DACookieBrowser::showBrowser(long browserID) {
    {
        std::lock_guard lock(mutex_);
        listed_.clear();
        shownBrowser_ = browserID;
        for (const auto& group : groups_) {
            const auto ids = group->browserIDs();
            if (std::find(ids.begin(), ids.end(), browserID) != ids.end()) {
                listed_.push_back(group);
            }
        }
    }
    // A browser with several profiles shows one of them: the user is told which.
    const auto module = filter_.instanceWithBrowserID(browserID);
    // The profile alert is never shown during a scheduled run, nor for a module without profile
    // support.
    if (!module || !module->supportsUserProfiles() || scheduleBlock_) {
        return;
    }
    const auto profiles = module->userProfiles();
    const auto active = module->activeUserProfile();
    // Only a browser with at least two profiles and a known active one gets the alert.
    if (profiles.size() < 2 || !active) {
        return;
    }
    DAAlert alert(ui_, defaults_);
    alert.alertStyle = UserInterface::Style::Critical;
    alert.messageText =
        trf("{} has {} user profiles installed.", module->name().value_or(""), profiles.size());
    alert.informativeText =
        trf("Quillmoor is currently displaying cookies from the \"{}\" user profile.\n\nYou can manage which "
            "profile you'd like to work with by right-clicking your web browser's entry in the sidebar.",
            module->localizableNameForProfileFolderNamed(*active));
    alert.helpPage = "sources.html";
    // The user can turn this alert off through its suppression button; the choice is kept under
    // this key.
    alert.suppressionButtonPreferenceKey = "kUserProfileAlert";
    alert.buttons = {tr("OK")};
    alert.runModal();
}

std::vector<DACookieBrowser::Group> DACookieBrowser::groups() const {
    // Returns a copy of the vector of shared pointers, so callers can iterate without holding the
    // lock. Because groups are replaced, not edited, the objects they see stay consistent.
    std::lock_guard lock(mutex_);
    return groups_;
}

std::vector<DACookieBrowser::Group> DACookieBrowser::listedGroups() const {
    std::lock_guard lock(mutex_);
    return listed_;
}

// Unlike reorderListedGroups, this also forgets the shown browser, so a later cleaning takes
// cookies of every browser from these groups.
void DACookieBrowser::setListedGroups(std::vector<Group> groups) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(groups);
    shownBrowser_.reset();
}

void DACookieBrowser::reorderListedGroups(std::vector<Group> groups) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(groups);
}

// needsChange looks at the published group and change edits a copy. Only listed groups are
// considered, but the copy also replaces the group in groups_ and byDomain_.
void DACookieBrowser::updateListedGroups(const std::function<bool(const DASourceTabItem&)>& needsChange,
                                         const std::function<void(DASourceTabItem&)>& change) {
    Replacements replacements;
    for (const auto& group : listedGroups()) {
        if (needsChange(*group)) {
            auto changed = copyOf(group);
            change(*changed);
            replacements.emplace(group.get(), std::move(changed));
        }
    }
    applyReplacements(replacements);
}

// Goes over every group, not just the listed ones. Before the first load, scanner_ is null and
// nothing is rescanned.
void DACookieBrowser::rescanGroups(const std::function<bool(const DASourceTabItem&)>& which) {
    Replacements replacements;
    for (const auto& group : groups()) {
        if (scanner_ && which(*group)) {
            auto changed = copyOf(group);
            scanner_->scan(*changed);
            replacements.emplace(group.get(), std::move(changed));
        }
    }
    applyReplacements(replacements);
}

bool DACookieBrowser::busy() const {
    std::lock_guard lock(mutex_);
    // Busy while a refresh or store change is running, or while the filter reports any progress
    // value other than -1.
    return processingNewCookies_ || cleaning_ || filter_.operationProgress() != -1.0f;
}

void DACookieBrowser::dropGroups(const std::vector<std::string>& domains) {
    Replacements replacements;
    for (const auto& domain : domains) {
        // groupWithDomain also tries the host derived from the given text, which can return a
        // group under another key; only an exact domain match is dropped.
        if (const auto group = groupWithDomain(domain); group && group->domain() == domain) {
            replacements.emplace(group.get(), nullptr);
        }
    }
    applyReplacements(replacements);
}

DASourceTabItemValues::LookUps DACookieBrowser::lookUps() const {
    DASourceTabItemValues::LookUps lookUps;
    auto lists = cookieLists();
    // The lambda shares the cached list object, so look-ups go through the same connection as the
    // scans.
    lookUps.listStatus = [lists](const std::string& domain) { return lists->statusForURL(domain); };
    lookUps.visitCount = history_.visitCount;
    return lookUps;
}

// Another listed group counts as similar when any of its cookie names contains any of this group's
// cookie names as a substring. For example, "id" is found in "_gid". An empty name is found in
// every name, so it matches every group that has at least one cookie.
std::vector<DACookieBrowser::Group> DACookieBrowser::findSimilar(const DASourceTabItem& group) const {
    std::vector<Group> similar;
    for (const auto& other : listedGroups()) {
        if (other->domain() == group.domain()) {
            continue;
        }
        const bool shares =
            std::any_of(group.cookies().begin(), group.cookies().end(), [&](const auto& mine) {
                return std::any_of(other->cookies().begin(), other->cookies().end(), [&](const auto& theirs) {
                    return theirs.name().find(mine.name()) != std::string::npos;
                });
            });
        if (shares) {
            similar.push_back(other);
        }
    }
    return similar;
}

// Only listed groups are read; a group hidden by showBrowser keeps its unread flag.
void DACookieBrowser::markAllAsRead() {
    Replacements replacements;
    for (const auto& group : listedGroups()) {
        if (group->unread) {
            auto read = copyOf(group);
            read->unread = false;
            replacements.emplace(group.get(), std::move(read));
        }
    }
    applyReplacements(replacements);
}

std::shared_ptr<DASourceTabItem> DACookieBrowser::copyOf(const Group& group) {
    return std::make_shared<DASourceTabItem>(*group);
}

// Keys are the old objects and values their successors, where null means removal. Successors take
// the old objects' positions in both vectors, so their order is kept, and removed ones are erased.
// byDomain_ gets each successor under its domain; a removed group's entry is erased only while it
// still points at that old object, so a group inserted under the same domain in the meantime
// survives.
void DACookieBrowser::applyReplacements(const Replacements& replacements) {
    if (replacements.empty()) {
        return;
    }
    const auto replaceIn = [&](std::vector<Group>& list) {
        for (auto& group : list) {
            if (const auto found = replacements.find(group.get()); found != replacements.end()) {
                group = found->second;
            }
        }
        std::erase(list, nullptr);
    };
    std::lock_guard lock(mutex_);
    replaceIn(groups_);
    replaceIn(listed_);
    for (const auto& [old, fresh] : replacements) {
        if (fresh) {
            byDomain_.insert_or_assign(fresh->domain(), fresh);
        } else if (const auto found = byDomain_.find(old->domain());
                   found != byDomain_.end() && found->second.get() == old) {
            byDomain_.erase(found);
        }
    }
}

std::vector<cookies::DACookieStoreReadProblem::Problem> DACookieBrowser::readProblems() const {
    // Covers every read problem reported since the mark set at the start of the last load().
    return cookies::DACookieStoreReadProblem::since(readProblemsMark_);
}

// Returns nullopt when another refresh, a store change or a filter operation is running, and an
// empty vector when no new cookies came. Otherwise it returns the domains of the groups that were
// added or grew.
std::optional<std::vector<std::string>> DACookieBrowser::refresh() {
    {
        std::lock_guard lock(mutex_);
        if (processingNewCookies_ || cleaning_ || filter_.operationProgress() != -1.0f) {
            return std::nullopt;
        }
        // The flag is set in the same locked section as the check, so two refreshes cannot both
        // pass it. The filter is then read without the lock.
        processingNewCookies_ = true;
    }
    std::vector<std::string> touched;
    const auto fresh = filter_.newCookies();
    if (!fresh.empty()) {
        touched = processUpdatedCookies(fresh);
    }
    std::lock_guard lock(mutex_);
    processingNewCookies_ = false;
    return touched;
}

// Merges new cookies into the existing groups by host, and makes new groups for hosts that have
// none. Both kinds are marked unread and their domains are returned.
std::vector<std::string>
DACookieBrowser::processUpdatedCookies(const std::vector<cookies::DAHTTPCookie>& fresh) {
    cookies::Log::line(
        fmt::format("[INFO] {} cookies have just appeared on the system. Processing them ...", fresh.size()));
    // Site icons wait while the new cookies are sorted into groups.
    const cookies::DAFaviconFetcher::SharedHold holdIcons;
    std::map<std::string, std::vector<cookies::DAHTTPCookie>> byHost;
    for (const auto& cookie : fresh) {
        byHost[groupKey(cookie)].push_back(cookie);
    }
    // New groups and changed copies are built and scanned without the lock,
    // then take their places.
    std::vector<std::string> touched;
    Replacements replacements;
    std::vector<Group> added;
    for (auto& [domain, cookies] : byHost) {
        // The exact domain check keeps the host fallback in groupWithDomain from merging cookies
        // into a group under another key.
        if (const auto existing = groupWithDomain(domain); existing && existing->domain() == domain) {
            auto changed = copyOf(existing);
            // A cookie the group holds already (read again) is not new;
            // looked up by key, as a group may hold thousands of cookies.
            std::unordered_set<cookies::DAHTTPCookie> held(changed->cookies().begin(),
                                                           changed->cookies().end());
            for (const auto& cookie : cookies) {
                if (held.insert(cookie).second) {
                    changed->insertCookie(cookie);
                }
            }
            // Equal sizes mean every cookie was already held; such a group is not rescanned, not
            // marked unread and not reported as touched.
            if (changed->cookies().size() == existing->cookies().size()) {
                continue;
            }
            if (scanner_) {
                scanner_->scan(*changed);
            }
            changed->unread = true;
            replacements.emplace(existing.get(), std::move(changed));
            touched.push_back(domain);
            continue;
        }
        auto item = DASourceTabItem::initWithDomain(domain, std::move(cookies));
        if (!item) {
            continue;
        }
        auto group = std::make_shared<DASourceTabItem>(std::move(*item));
        if (scanner_) {
            scanner_->scan(*group, true);
        }
        group->unread = true;
        added.push_back(std::move(group));
        touched.push_back(domain);
    }
    applyReplacements(replacements);
    std::lock_guard lock(mutex_);
    // New groups are appended to both lists and then sorted into place below.
    for (const auto& group : added) {
        byDomain_.emplace(group->domain(), group);
        groups_.push_back(group);
        listed_.push_back(group);
    }
    const auto byDomain = [](const Group& a, const Group& b) { return a->domain() < b->domain(); };
    // Both lists are re-sorted by domain even when nothing was added, so any custom order of
    // listed_ is lost once new cookies are processed.
    std::sort(groups_.begin(), groups_.end(), byDomain);
    std::sort(listed_.begin(), listed_.end(), byDomain);
    return touched;
}

bool DACookieBrowser::visitDomain(const DASourceTabItem& group) const {
    if (defaults_.boolForKey(kOpenURLsWithOwner) && !group.cookies().empty()) {
        filter_.openCookieURL(group.cookies().back());
        return true;
    }
    return cookies::Workspace::openURL("http://" + group.domain());
}

// Returns how many domains were added to the keeplist: 0 when none qualify or the user cancels.
// The alert's number counts the candidates, while the return value counts only successful inserts.
std::size_t DACookieBrowser::scanLoginCookies() {
    DACookieList list(store_);
    std::vector<Group> found;
    for (const auto& group : groups()) {
        // Only groups that hold login cookies and are not on the keeplist yet are candidates.
        if (group->hasLoginCookies && list.statusForURL(group->domain()) != DACookieList::kKeeplist) {
            found.push_back(group);
        }
    }
    if (found.empty()) {
        DAAlert::alertWithMessageText(ui_, tr("There are no new domains to add to your keeplist."), "", true);
        return 0;
    }
    DAAlert alert(ui_, defaults_);
    alert.messageText = trf("{} domains are storing login information on your Mac.", found.size());
    alert.informativeText =
        tr("Would you like to add them to your keeplist so that your logins are retained?");
    alert.buttons = {tr("Add to Keeplist"), tr("Cancel")};
    alert.alertStyle = UserInterface::Style::Informational;
    if (alert.runModal() != DAAlert::kFirstButtonReturn) {
        return 0;
    }
    std::size_t added = 0;
    for (const auto& group : found) {
        added += list.insertURLIntoList(group->domain(), DACookieList::kKeeplist) ? 1 : 0;
    }
    return added;
}

// Merges the item into the group that has exactly its domain (byDomain_ only, with no host
// fallback), or adds it as a new group. A new group goes into groups_ only; listing it is left to
// the caller.
void DACookieBrowser::insertGroup(DASourceTabItem item) {
    Group existing;
    {
        std::lock_guard lock(mutex_);
        // The lock is released between this look-up and applyReplacements, which handles a group
        // that changed in between.
        if (const auto found = byDomain_.find(item.domain()); found != byDomain_.end()) {
            existing = found->second;
        }
    }
    if (existing) {
        auto changed = copyOf(existing);
        // Looked up by key: a group may hold thousands of cookies.
        std::unordered_set<cookies::DAHTTPCookie> held(changed->cookies().begin(), changed->cookies().end());
        for (const auto& cookie : item.cookies()) {
            if (held.insert(cookie).second) {
                changed->insertCookie(cookie);
            }
        }
        if (scanner_) {
            scanner_->scan(*changed);
        }
        applyReplacements({{existing.get(), std::move(changed)}});
        return;
    }
    auto group = std::make_shared<DASourceTabItem>(std::move(item));
    if (scanner_) {
        scanner_->scan(*group, true);
    }
    const auto byDomain = [](const Group& a, const Group& b) { return a->domain() < b->domain(); };
    std::lock_guard lock(mutex_);
    byDomain_.emplace(group->domain(), group);
    // upper_bound keeps groups_ sorted by domain, which holds because load and
    // processUpdatedCookies leave it in domain order.
    groups_.insert(std::upper_bound(groups_.begin(), groups_.end(), Group(group), byDomain), group);
}

// Applies store rewrites to the listing. Per host key, the gone cookies are removed and the fresh
// ones replace their counterparts, and a group left empty is dropped. A host with no group gets a
// new one made from its fresh cookies. Every host key is returned as touched, even one that
// matched nothing.
std::vector<std::string>
DACookieBrowser::takeRewrittenCookies(const std::vector<cookies::DAHTTPCookie>& cookies,
                                      const std::vector<cookies::DAHTTPCookie>& gone) {
    struct Changes {
        std::vector<cookies::DAHTTPCookie> fresh;
        std::vector<cookies::DAHTTPCookie> gone;
    };
    std::map<std::string, Changes> byHost;
    for (const auto& cookie : cookies) {
        byHost[groupKey(cookie)].fresh.push_back(cookie);
    }
    for (const auto& cookie : gone) {
        byHost[groupKey(cookie)].gone.push_back(cookie);
    }
    std::vector<std::string> touched;
    Replacements replacements;
    for (auto& [domain, changes] : byHost) {
        touched.push_back(domain);
        if (const auto existing = groupWithDomain(domain); existing && existing->domain() == domain) {
            auto changed = copyOf(existing);
            changed->removeCookies(changes.gone);
            changed->replaceCookies(changes.fresh);
            if (changed->cookies().empty()) {
                replacements.emplace(existing.get(), nullptr);
                continue;
            }
            if (scanner_) {
                scanner_->scan(*changed);
            }
            replacements.emplace(existing.get(), std::move(changed));
        } else if (auto item = DASourceTabItem::initWithDomain(domain, std::move(changes.fresh))) {
            insertGroup(std::move(*item));
            // A new group is listed when every browser is shown, as a
            // refresh lists new ones.
            if (const auto group = groupWithDomain(domain)) {
                std::lock_guard lock(mutex_);
                const auto byDomain = [](const Group& a, const Group& b) {
                    return a->domain() < b->domain();
                };
                listed_.insert(std::upper_bound(listed_.begin(), listed_.end(), group, byDomain), group);
            }
        }
    }
    applyReplacements(replacements);
    return touched;
}

DACookieBrowser::Group DACookieBrowser::groupWithDomain(const std::string& domain) const {
    // The exact text is tried first, then its host; null when neither is a key of byDomain_.
    const auto host = cookies::DomainTools::host(domain).value_or(domain);
    std::lock_guard lock(mutex_);
    for (const auto& key : {domain, host}) {
        if (const auto found = byDomain_.find(key); found != byDomain_.end()) {
            return found->second;
        }
    }
    return nullptr;
}

int DACookieBrowser::listStatus(const DASourceTabItem& group) const {
    return cookieLists()->statusForURL(group.domain());
}

// The list is created on first use and then shared by scanners, look-ups and cleanings.
// listsMutex_ is separate from mutex_, so a scan that reads list status never needs the groups'
// lock.
std::shared_ptr<DACookieList> DACookieBrowser::cookieLists() const {
    std::lock_guard lock(listsMutex_);
    if (!lists_) {
        lists_ = std::make_shared<DACookieList>(store_);
    }
    return lists_;
}

bool DACookieBrowser::shouldKeep(const DASourceTabItem& group) const {
    return shouldKeep(group, listStatus(group));
}

// The order of checks decides: a smart cleaning rule alone decides; otherwise the keeplist keeps
// the group; otherwise a tracking group is cleaned; otherwise the group is kept unless it is
// blacklisted. For example, a tracking group on the keeplist is kept, a tracking group on no list
// is cleaned, and a non-tracking blacklisted group is cleaned.
bool DACookieBrowser::shouldKeep(const DASourceTabItem& group, int listStatus) {
    if (const auto& rule = group.smartCleaningRule()) {
        return rule->keepStatus();
    }
    if (listStatus == DACookieList::kKeeplist) {
        return true;
    }
    if (group.tracks) {
        return false;
    }
    return listStatus != DACookieList::kBlacklist;
}

std::vector<cookies::DAHTTPCookie> DACookieBrowser::cookiesToClean() const {
    return cookiesToClean(*cookieLists());
}

// From each group that is not kept, a smart rule or a blacklist takes every cookie; otherwise only
// ad and Flash cookies are taken. A cookie whose partition site is on the keeplist is spared in
// both cases.
std::vector<cookies::DAHTTPCookie> DACookieBrowser::cookiesToClean(DACookieList& list) const {
    std::vector<cookies::DAHTTPCookie> result;
    std::unordered_map<std::string, bool> keptSites;
    std::optional<long> browser;
    {
        std::lock_guard lock(mutex_);
        // The shown browser is read once, so one cleaning uses one view even if the view changes
        // meanwhile.
        browser = shownBrowser_;
    }
    for (const auto& group : listedGroups()) {
        const int status = list.statusForURL(group->domain());
        if (shouldKeep(*group, status)) {
            continue;
        }
        const bool everything = group->smartCleaningRule() || status == DACookieList::kBlacklist;
        for (const auto& cookie : group->cookies()) {
            // One browser's view cleans that browser only.
            if (browser && cookie.browserID() != *browser) {
                continue;
            }
            if ((everything || filter_.isAdCookie(cookie) || filter_.isFlashCookie(cookie)) &&
                !isKeptSiteData(cookie, list, keptSites)) {
                result.push_back(cookie);
            }
        }
    }
    return result;
}

bool DACookieBrowser::isKeptSiteData(const cookies::DAHTTPCookie& cookie, DACookieList& list,
                                     std::unordered_map<std::string, bool>& keptSites) {
    const std::string& site = cookie.storeColumns().partition;
    if (site.empty()) {
        return false;
    }
    // One look-up in the lists per site: many cookies share a partition.
    const auto [found, added] = keptSites.try_emplace(site, false);
    if (added) {
        const auto separator = site.find("://");
        const std::string domain = separator == std::string::npos ? site : site.substr(separator + 3);
        found->second = list.statusForURL(domain) == DACookieList::kKeeplist;
    }
    return found->second;
}

DAStoreChangeResult DACookieBrowser::clean() {
    // Site icons wait while groups lose their cookies.
    const cookies::DAFaviconFetcher::SharedHold holdIcons;
    // Every listed group is marked read before the cookies to clean are collected.
    markAllAsRead();
    const auto collected = cookiesToClean();
    if (collected.empty()) {
        if (scheduleBlock_) {
            scheduleBlock_(kCleanCompleted);
        } else {
            DAAlert::alertWithMessageText(ui_, tr("Please choose at least one domain to clean."), "", true);
        }
        return {};
    }
    // The undo record is written before any store is touched; when it cannot be written, no cookie
    // is removed and the reason goes back in the result.
    if (auto refusal = beginRecordedChange(DALastChange::Kind::Cleaning, collected)) {
        // A scheduled run hears kCleanCompleted on every path: nothing to clean, refused, or done.
        if (scheduleBlock_) {
            scheduleBlock_(kCleanCompleted);
        }
        return DAStoreChangeResult::refusedBecause(std::move(*refusal));
    }

    auto result = runRemoval(collected, true);
    // Narrows the record written at begin to what the removal reports as changed.
    recordLastChange(DALastChange::Kind::Cleaning, result);
    if (defaults_.boolForKey(kMaintainBrowsersAfterClean)) {
        startCacheMaintenance();
    }
    if (scheduleBlock_) {
        scheduleBlock_(kCleanCompleted);
    } else {
        playSound("Cleaning_Completed");
    }
    // The message counts what really left the stores; what could not be
    // removed is in the result for the caller to say.
    if (result.count() > 0 && defaults_.boolForKey(kShowNotificationCenterNotifications)) {
        ui_.notify(tr("Your Mac is clean!"),
                   trf("Quillmoor has removed {} cookies from your Mac.", result.count()));
    }
    return result;
}

// The controller is built once with the manifest set at that time and reused by later cleanings.
void DACookieBrowser::startCacheMaintenance() {
    if (!maintenance_) {
        auto options = cookies::DAMaintenanceController::Options::forFilter(filter_);
        options.defaults = &defaults_;
        options.manifest = maintenanceManifest_;
        maintenance_ = std::make_unique<cookies::DAMaintenanceController>(std::move(options));
    }
    maintenance_->maintainSystemWithTask(1);
}

std::optional<std::string>
DACookieBrowser::beginRecordedChange(DALastChange::Kind kind,
                                     const std::vector<cookies::DAHTTPCookie>& cookies) {
    // The journal lives in the folder of the store's file. The planned record names every cookie
    // to be removed.
    DAChangeJournal journal(store_->file().parent_path());
    if (journal.begin(DALastChange::Record{kind, DALastChange::grouped(cookies), {}, {}, {}})) {
        std::lock_guard lock(mutex_);
        // Kept for recordLastChange or abandonRecordedChange, which finish or abandon it.
        journal_ = std::move(journal);
        return std::nullopt;
    }
    cookies::Log::line(
        "[DACookieBrowser] The change could not be recorded for undo, so nothing was changed.");
    // The problem text is used when the data key was the cause; otherwise a full disk is
    // suggested.
    return journal.problem().empty()
               ? tr("The change could not be recorded for undo (is the disk full?), so no cookie was "
                    "removed.")
               : trf("The change could not be recorded for undo, so no cookie was removed: {}.",
                     journal.problem());
}

std::optional<DAChangeJournal> DACookieBrowser::takeJournal() {
    std::lock_guard lock(mutex_);
    // Moving leaves journal_ engaged, holding a moved-from journal; the reset empties it, so each
    // journal is finished or abandoned at most once.
    auto journal = std::move(journal_);
    journal_.reset();
    return journal;
}

void DACookieBrowser::recordLastChange(DALastChange::Kind kind, const DAStoreChangeResult& removal) {
    // The record written before the removal names every cookie that was to
    // leave; it is narrowed to what did (and if it cannot be, it stays:
    // putting back a cookie a store still holds changes nothing).
    if (auto journal = takeJournal()) {
        // Without a begun journal (a removal that did not start one) nothing is recorded.
        journal->finish(DALastChange::Record{kind, DALastChange::grouped(removal.changed), {}, {}, {}});
    }
}

void DACookieBrowser::abandonRecordedChange() {
    if (auto journal = takeJournal()) {
        // Returns the record to what it was before the change began.
        journal->abandon();
    }
}

DAStoreChangeResult
DACookieBrowser::removeCookiesOfGroups(const std::vector<cookies::DAHTTPCookie>& cookies) {
    // No statistics are recorded, and an empty list returns an empty result without starting a
    // run.
    return cookies.empty() ? DAStoreChangeResult{} : runRemoval(cookies, false);
}

DAStoreChangeResult DACookieBrowser::withdrawCookies(const std::vector<cookies::DAHTTPCookie>& cookies) {
    return cookies.empty() ? DAStoreChangeResult{} : runRemoval(cookies, false, false);
}

// counted chooses the Removal kind; otherwise the Withdrawal kind is used.
DAStoreChangeResult DACookieBrowser::runRemoval(const std::vector<cookies::DAHTTPCookie>& cookies,
                                                bool recordStatistics, bool counted) {
    return runChange(counted ? DAStoreChangeRun::Kind::Removal : DAStoreChangeRun::Kind::Withdrawal, cookies,
                     recordStatistics);
}

DAStoreChangeResult DACookieBrowser::insertCookies(const std::vector<cookies::DAHTTPCookie>& cookies) {
    return cookies.empty() ? DAStoreChangeResult{}
                           : runChange(DAStoreChangeRun::Kind::Insertion, cookies, false);
}

DAStoreChangeResult DACookieBrowser::runChange(DAStoreChangeRun::Kind kind,
                                               const std::vector<cookies::DAHTTPCookie>& cookies,
                                               bool recordStatistics) {
    {
        std::lock_guard lock(mutex_);
        // While set, busy() reports true and refresh() returns nullopt.
        cleaning_ = true;
    }
    auto outcome = runner_.run(kind, cookies, recordStatistics);
    // The groups are updated before the flag clears, so a refresh cannot start while cookies are
    // still leaving them.
    finishRun(outcome);
    std::lock_guard lock(mutex_);
    cleaning_ = false;
    return std::move(outcome.result);
}

// The host of the cookie's domain, or the domain itself when no host is found. Every grouping and
// look-up uses this key, so they agree.
std::string DACookieBrowser::groupKey(const cookies::DAHTTPCookie& cookie) {
    return cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain());
}

bool DACookieBrowser::confirmRunningBrowsers(const std::vector<cookies::DAHTTPCookie>& cookies) {
    return guard_.confirmRunningBrowsers(cookies);
}

void DACookieBrowser::setBackupFolder(std::filesystem::path folder) {
    guard_.setBackupFolder(std::move(folder));
}

bool DACookieBrowser::prepareToChange(const std::vector<cookies::DAHTTPCookie>& cookies) {
    // Every change keeps cookie values sealed (its undo record, the trash):
    // without the data key nothing changes, not even a store's backup.
    if (!cookies.empty() && store_) {
        DADataKey key(store_->file().parent_path());
        if (!key.prepare()) {
            cookies::Log::line(fmt::format("[DACookieBrowser] Nothing was changed: {}.", key.problem()));
            ui_.showMessage(tr("Nothing was changed."), key.problem() + ".", UserInterface::Style::Critical);
            return false;
        }
    }
    // A scheduled run asks nothing.
    return guard_.prepareToChange(cookies, !scheduleBlock_);
}

// Applies a run's outcome to the listing and stores its statistics.
void DACookieBrowser::finishRun(const DAStoreChangeRun::Outcome& outcome) {
    // The cookies that left each group, by domain.
    std::unordered_map<std::string, std::vector<cookies::DAHTTPCookie>> departed;
    for (const auto& cookie : outcome.departed) {
        departed[groupKey(cookie)].push_back(cookie);
    }
    // Each group that lost cookies is replaced by a rescanned copy without
    // them, or leaves the lists when none is left. Scans read the lists from
    // the store: no lock is held meanwhile.
    Replacements replacements;
    for (const auto& [domain, cookies] : departed) {
        const auto group = groupWithDomain(domain);
        // An exact domain match is required, as elsewhere, so the host fallback cannot remove
        // cookies from a group under another key.
        if (!group || group->domain() != domain) {
            continue;
        }
        auto changed = copyOf(group);
        changed->removeCookies(cookies);
        if (changed->cookies().empty()) {
            replacements.emplace(group.get(), nullptr);
            continue;
        }
        if (scanner_) {
            scanner_->scan(*changed);
        }
        replacements.emplace(group.get(), std::move(changed));
    }
    applyReplacements(replacements);
    const auto& statistics = outcome.statistics;
    // Statistics are stored only when the run produced some; a failure to store them is logged but
    // does not change the result.
    if (!statistics.empty() && !DACleaningStatisticsManager::storeObjectsInStatistics(statistics, store_)) {
        cookies::Log::line(
            fmt::format("[DACookieBrowser] The statistics of {} removed cookies could not be stored.",
                        statistics.size()));
    }
}

} // namespace quillmoor
