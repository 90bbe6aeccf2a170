/*
 * Runs the logic of the main screen: a sidebar of web browsers, smart cleaning rules, saved
 * searches and the trash, the domain groups listed for the chosen source, the selection, menu
 * validation, and the actions on them (cleaning, trashing and restoring, list changes, copying,
 * rewriting and undo). Each action works through browser_, trash_, search_ and store-backed
 * managers, records in pending_ what the shell must redraw, and calls announce, which hands that
 * accumulated Change to changeObserver_ and starts an empty one. loadController must run first: it
 * builds the sidebar and the all-browsers view with announce silenced, discards that change, and
 * only then registers the observers. Those observers reach the tab through onMainQueue, which
 * drops work once the tab is gone and holds it back during a worker change until endWorkerChange;
 * unloadController and the destructor remove them again.
 */
#include "DASourcesTab.h"

#include "DAAlert.h"
#include "DACookieList.h"
#include "DAFaviconFetcher.h"
#include "DALastChange.h"
#include "DASavedSearchesManager.h"
#include "DASmartCleaningManager.h"
#include "DAStoreTransaction.h"
#include "DATranslation.h"
#include "DAUndoLastChange.h"
#include "DomainTools.h"
#include "Log.h"
#include "MainQueue.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <unordered_set>

namespace quillmoor {

namespace {

// Preference keys read from defaults_: observeChanges watches the last five, while the sound key
// is only read by playSound each time a sound would play.
constexpr const char* kPlayNotificationSounds = "kPlayNotificationSounds";
constexpr const char* kTreatInternetPluginsAsTrackingCookies = "kTreatInternetPluginsAsTrackingCookies";
constexpr const char* kProtectSecureCookies = "kProtectSecureCookies";
constexpr const char* kAutoKeeplistVisits = "kAutoKeeplistVisits";
constexpr const char* kAutoKeeplistVisitsBookmarked = "kAutoKeeplistVisitsBookmarked";
constexpr const char* kAutoKeeplistVisitsFrequency = "kAutoKeeplistVisitsFrequency";
// The Flash and Silverlight modules' browser IDs.
constexpr long kFlashBrowserID = 9;
constexpr long kSilverlightBrowserID = 10;

// Passed through tr as the lookup key and shown as the header of the all-browsers view by
// showListedFor.
const char* const kAllBrowsersHeader =
    "Welcome to the Quillmoor home screen. The home screen allows you to delete cookies automatically with "
    "the "
    "push of a button, which will delete all advertising, tracking and Flash cookies from your Mac. The "
    "following cookies currently exist on your Mac:";
// Header of the trash view, set by showListedFor when the trash is selected.
const char* const kTrashHeader =
    "When you delete a cookie by yourself, it will be moved into the cookie trash before being permanently "
    "deleted. This gives you the opportunity to undo any accidental deletions you may make. The following "
    "cookies are currently in the trash:";

// True when at least one cookie of the group comes from the module with this browser ID;
// preferenceChanged uses it to limit a rescan to groups holding plug-in cookies.
bool hasBrowser(const DASourceTabItem& group, long browserID) {
    return std::any_of(group.cookies().begin(), group.cookies().end(),
                       [&](const auto& cookie) { return cookie.browserID() == browserID; });
}

} // namespace

// Builds the fixed sidebar skeleton in display order: a spacer, the web browsers, smart cleaning,
// saved searches, and OTHER holding the Trash node. Neither the root nor the browsers section
// sorts itself, so this order is kept. Their children stay empty until loadController calls
// reloadSidebarSection, and section() and rebuildTrashNode rely on exactly these identifiers and
// on Trash being OTHER's first child.
DASourcesTab::DASourcesTab(DACookieBrowser& browser)
    : browser_(browser), defaults_(browser.defaults()), search_(browser), trash_(browser) {
    root_.shouldAutomaticallySort = false;
    SourceListItem browsers(tr("WEB BROWSERS"), kWebBrowsersID);
    browsers.shouldAutomaticallySort = false;
    root_.addChild(SourceListItem(" ", kSpacer));
    root_.addChild(std::move(browsers));
    root_.addChild(SourceListItem(tr("SMART CLEANING"), kSmartCleaningID));
    root_.addChild(SourceListItem(tr("SAVED COOKIE SEARCHES"), kSavedSearchesID));
    SourceListItem other(tr("OTHER"), kOtherID);
    other.addChild(SourceListItem(tr("Trash"), kTrashID, "TrashEmpty"));
    root_.addChild(std::move(other));
    refreshToolTip_ = tr("Refresh Cookies");
    menuState_.undoTitle = tr("Undo");
    resetHeader();
}

// Removes whatever observers observeChanges registered; after unloadController the token list is
// already empty and the two notification tokens are zero.
DASourcesTab::~DASourcesTab() {
    for (const auto token : preferenceTokens_) {
        defaults_.removeObserver(token);
    }
    cookies::NotificationCenter::defaultCenter().removeObserver(listsToken_);
    cookies::NotificationCenter::defaultCenter().removeObserver(readProblemsToken_);
}

// Folds another change into this one: each flag is set when either side has it, the section bits
// are united, and the domains are appended without removing duplicates, so merging {rows, domains
// a} with {state, domains a, b} gives rows and state with domains a, a, b.
void DASourcesTab::Change::merge(const Change& other) {
    view = view || other.view;
    rows = rows || other.rows;
    domains.insert(domains.end(), other.domains.begin(), other.domains.end());
    allMarks = allMarks || other.allMarks;
    sections |= other.sections;
    selection = selection || other.selection;
    state = state || other.state;
}

// The change is taken out before the observer runs, so anything the observer triggers collects in
// a fresh pending_ rather than in the change being delivered; with no observer set the change is
// simply dropped.
void DASourcesTab::announce() {
    // While loading (off the main queue) the shell waits to show the whole screen.
    if (loading_ || pending_.empty()) {
        return;
    }
    auto change = std::exchange(pending_, {});
    if (changeObserver_) {
        changeObserver_(change);
    }
}

// The queued work checks alive first, so a tab destroyed before the main queue runs is never
// touched. While a worker change is under way the work is parked in heardWhileChanging_ instead,
// keeping its arrival order.
void DASourcesTab::onMainQueue(std::function<void()> work) {
    cookies::MainQueue::shared().async([this, alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.expired()) {
            return;
        }
        if (workerChanging_) {
            heardWhileChanging_.push_back(work);
            return;
        }
        work();
    });
}

// The flag is cleared before the parked work runs, so work posted from here on runs directly; the
// list is taken out whole and then run in the order it was heard.
void DASourcesTab::endWorkerChange() {
    workerChanging_ = false;
    for (const auto& work : std::exchange(heardWhileChanging_, {})) {
        work();
    }
}

void DASourcesTab::observeChanges() {
    // One observer for each preference the screen reacts to, whichever
    // thread changes it; the screen reacts on the main queue. (Site icons
    // have their own observer in the shell.)
    for (const char* key :
         {kTreatInternetPluginsAsTrackingCookies, kAutoKeeplistVisits, kAutoKeeplistVisitsBookmarked,
          kAutoKeeplistVisitsFrequency, kProtectSecureCookies}) {
        // The callback may run on whichever thread changed the preference, so it only posts;
        // preferenceChanged gets the key path as reported and strips any "values." prefix itself.
        preferenceTokens_.push_back(defaults_.addObserver(key, [this](const std::string& changed) {
            onMainQueue([this, changed] { preferenceChanged(changed); });
        }));
    }
    // The lists changed in this process (the preferences' panes, an import):
    // looked at once the change that posted it is over.
    listsToken_ = cookies::NotificationCenter::defaultCenter().addObserver(
        DACookieList::kChangedNotification, nullptr, cookies::NotificationCenter::Delivery::MainQueue,
        [this](const cookies::Notification&) { onMainQueue([this] { listsChanged(); }); });
    // A store that could not be read later on (a refresh) is shown too.
    readProblemsToken_ = cookies::NotificationCenter::defaultCenter().addObserver(
        cookies::DACookieStoreReadProblem::kNotification, nullptr,
        cookies::NotificationCenter::Delivery::MainQueue, [this](const cookies::Notification&) {
            onMainQueue([this] {
                // Only the state flag is needed: the shell rereads storeWarnings when it redraws
                // the state.
                pending_.state = true;
                announce();
            });
        });
}

// The messages of browser_'s read problems in the order first seen, each message once.
std::vector<std::string> DASourcesTab::storeWarnings() const {
    std::vector<std::string> lines;
    for (const auto& problem : browser_.readProblems()) {
        // A store read twice says the same twice.
        if (std::find(lines.begin(), lines.end(), problem.message) == lines.end()) {
            lines.push_back(problem.message);
        }
    }
    return lines;
}

// The action names this tab handles; validateMenuItem enables them by the same names, and those it
// does not single out (clean, refresh, createSmartRule, scanLoginCookies, markAllAsRead) stay
// enabled.
std::set<std::string> DASourcesTab::actions() const {
    return {"clean:",
            "refresh:",
            "trashObject:",
            "restoreObjectFromTrash:",
            "emptyTrash:",
            "inspectDomain:",
            "findSimilar:",
            "visitDomain:",
            "addDomainToKeeplist:",
            "addDomainToBlacklist:",
            "remove:",
            "createSmartRule:",
            "scanLoginCookies:",
            "markAllAsRead:",
            "undo:"};
}

// Enabling depends on the selection size and the view: with two groups selected in the trash, Move
// to Trash is off and Restore is on, while Inspect and Find Similar need exactly one group. The
// keep and block items look only at the first selected group's smart rule, whereas
// addSelectionToList skips each ruled group separately.
bool DASourcesTab::validateMenuItem(const std::string& action) const {
    if (!respondsToAction(action)) {
        return false;
    }
    const auto count = selection_.size();
    if (action == "trashObject:") {
        return count > 0 && !inTrashView();
    }
    if (action == "restoreObjectFromTrash:") {
        return count > 0 && inTrashView();
    }
    if (action == "emptyTrash:") {
        return trashCount() > 0;
    }
    if (action == "inspectDomain:" || action == "findSimilar:") {
        return count == 1;
    }
    if (action == "visitDomain:") {
        return count > 0;
    }
    if (action == "addDomainToKeeplist:" || action == "addDomainToBlacklist:") {
        return count > 0 && !inTrashView() && !selection_.front()->smartCleaningRule();
    }
    if (action == "remove:") {
        return selectedID_ == kSmartRuleID || selectedID_ == kSearchObjectID;
    }
    if (action == "undo:") {
        return canUndo();
    }
    return true;
}

// Titles that change with state: undo takes the title refreshMenuState worked out from the last
// change; nullopt keeps the menu item's own label.
std::optional<std::string> DASourcesTab::replacementLabelForMenuItem(const std::string& action) const {
    if (action == "clean:") {
        return tr("Clean Cookies ...");
    }
    if (action == "refresh:") {
        return tr("Refresh Cookies");
    }
    if (action == "undo:") {
        return undoTitle();
    }
    return std::nullopt;
}

void DASourcesTab::loadController() {
    // While loading_ is set announce does nothing, so the changes gathered by the steps below are
    // not delivered one by one; pending_ is then discarded and the shell shows the loaded screen
    // whole.
    loading_ = true;
    findCopyTargets();
    refreshMenuState();
    refreshListStatuses();
    reloadSidebarSection(kAllSections);
    selectSource(kAllWebBrowsersID, tr("All Web Browsers"));
    // The listed groups start sorted by domain, ascending; sortByColumn toggles from here.
    sortIndicator_ = {"domain", true};
    // The shell shows the loaded screen whole.
    pending_ = {};
    loading_ = false;
    // Last: from here on changes reach the screen on the main queue.
    observeChanges();
}

void DASourcesTab::unloadController() {
    // Undoes observeChanges and forgets the view state; the tokens are zeroed so the destructor's
    // second removal has nothing left to remove.
    for (const auto token : preferenceTokens_) {
        defaults_.removeObserver(token);
    }
    preferenceTokens_.clear();
    cookies::NotificationCenter::defaultCenter().removeObserver(listsToken_);
    listsToken_ = 0;
    cookies::NotificationCenter::defaultCenter().removeObserver(readProblemsToken_);
    readProblemsToken_ = 0;
    selection_.clear();
    trashRows_.clear();
    lastTerm_.clear();
}

// Sidebar.

SourceListItem* DASourcesTab::section(const std::string& identifier) {
    // Looks only at top-level sections and answers nullptr when none matches; callers here
    // dereference the result directly, so each identifier they pass must be one the constructor
    // added.
    for (auto& child : root_.mutableChildren()) {
        if (child.identifier == identifier) {
            return &child;
        }
    }
    return nullptr;
}

void DASourcesTab::reloadSidebarSection(unsigned sections) {
    // The sections are marked for the shell before rebuilding. Rebuilding smart cleaning also
    // reruns reloadSmartRules, which rebuilds the browser nodes, so the browser badges are redone
    // even when kWebBrowsers is not in the bits.
    pending_.sections |= sections;
    if (sections & kSavedSearches) {
        rebuildSavedSearchNodes();
    }
    if (sections & kSmartCleaning) {
        rebuildSmartRuleNodes();
    }
    if (sections & kOther) {
        rebuildTrashNode();
    }
    if (sections & kWebBrowsers) {
        rebuildBrowserNodes();
    }
}

// Counts groups that are not kept, in total and per browser: a group holding cookies from browsers
// 1 and 2 adds one to the total and one to each browser's badge. The total is the badge of All Web
// Browsers, of this tab and of the application, and a browser with no such group gets badge -1.
void DASourcesTab::rebuildBrowserNodes() {
    const auto groups = browser_.groups();
    long notKept = 0;
    std::map<long, long> notKeptByBrowser;
    for (const auto& group : groups) {
        if (shouldKeep(*group)) {
            continue;
        }
        ++notKept;
        for (const long id : group->browserIDs()) {
            ++notKeptByBrowser[id];
        }
    }
    std::vector<SourceListItem> children;
    SourceListItem all(tr("All Web Browsers"), kAllWebBrowsersID, "Computer");
    all.badgeValue = notKept;
    children.push_back(std::move(all));
    for (const auto& module : browser_.filterModules()) {
        const auto name = module->name().value_or("");
        // The module name is the node's title, identifier and icon; showListedFor and
        // shownBrowserID recognise a browser node by its identifier equalling its title.
        SourceListItem node(name, name, name);
        const auto found = notKeptByBrowser.find(module->browserID());
        node.badgeValue = found == notKeptByBrowser.end() ? -1 : found->second;
        children.push_back(std::move(node));
    }
    section(kWebBrowsersID)->setChildren(std::move(children));
    setBadgeValue(notKept);
    browser_.userInterface().setBadgeCount(notKept);
}

void DASourcesTab::rebuildSmartRuleNodes() {
    // All rule nodes share kSmartRuleID and differ by title. Replacing the children also drops any
    // Untitled placeholder added by createSmartRule, and reloadSmartRules then reapplies the
    // stored rules to the listed groups.
    std::vector<SourceListItem> children;
    for (const auto& rule : DASmartCleaningManager(browser_.store()).availableRules()) {
        children.emplace_back(rule.name(), kSmartRuleID, "SmartFolder");
    }
    section(kSmartCleaningID)->setChildren(std::move(children));
    reloadSmartRules();
}

void DASourcesTab::rebuildSavedSearchNodes() {
    const auto groups = browser_.groups();
    std::vector<SourceListItem> children;
    // Each saved search's badge counts the matching groups among all of browser_'s groups, not
    // only those listed, and is 0 when matching gives no result for its predicate.
    for (const auto& saved : DASavedSearchesManager(browser_.store()).availableSearches()) {
        SourceListItem node(saved.name(), kSearchObjectID, "Cookie");
        const auto matching = matches_.matching(saved.predicate(), groups);
        node.badgeValue = matching ? static_cast<long>(matching->size()) : 0;
        children.push_back(std::move(node));
    }
    section(kSavedSearchesID)->setChildren(std::move(children));
}

void DASourcesTab::rebuildTrashNode() {
    // The menu state is refreshed first because it holds the trash count the badge and the full or
    // empty icon are taken from.
    refreshMenuState();
    auto& node = section(kOtherID)->mutableChildren().front();
    node.badgeValue = static_cast<long>(trashCount());
    node.icon = node.badgeValue > 0 ? "TrashFull" : "TrashEmpty";
}

void DASourcesTab::refreshMenuState() {
    MenuState state;
    // Only the steps' kinds: the cookies of a large change are not read for a menu.
    const DALastChange lastChange(browser_.store()->file().parent_path());
    // The step kinds are reread only when the record's stamp differs from the one seen last; no
    // stamp means no change to undo and an empty list.
    if (const auto stamp = lastChange.stamp(); stamp != undoStamp_) {
        undoKinds_ = stamp ? lastChange.stepKinds() : std::vector<DALastChange::Kind>();
        undoStamp_ = stamp;
    }
    const auto& kinds = undoKinds_;
    // A single kind is named only when every step shares it: steps {Cleaning, Cleaning} give "Undo
    // Cleaning", {Cleaning, Trashing} give "Undo Change", and no steps give a disabled "Undo".
    const auto kind = !kinds.empty() && std::all_of(kinds.begin(), kinds.end(),
                                                    [&kinds](auto k) { return k == kinds.front(); })
                          ? std::optional(kinds.front())
                          : std::nullopt;
    state.canUndo = !kinds.empty();
    state.undoTitle = kinds.empty()                            ? tr("Undo")
                      : !kind                                  ? tr("Undo Change")
                      : *kind == DALastChange::Kind::Cleaning  ? tr("Undo Cleaning")
                      : *kind == DALastChange::Kind::Trashing  ? tr("Undo Trashing")
                      : *kind == DALastChange::Kind::Copying   ? tr("Undo Copy")
                      : *kind == DALastChange::Kind::Importing ? tr("Undo Import")
                                                               : tr("Undo Cookie Change");
    state.trashCount = DACookieTrash(browser_.store()).numberOfTrashedObjects();
    // The state is marked for the shell only when the title, undo ability or trash count actually
    // changed.
    if (!(state == menuState_)) {
        menuState_ = std::move(state);
        pending_.state = true;
    }
}

void DASourcesTab::reloadSmartRules() {
    // Rules in store order; the last one matching a group is its rule.
    const auto rules = DASmartCleaningManager(browser_.store()).availableRules();
    const auto listed = browser_.listedGroups();
    // Looked up by domain: the groups handed to the change are copies.
    std::unordered_map<std::string, const DASmartCleaningRule*> winner;
    // Later rules overwrite earlier winners: if rules A and B both match domain x, x ends up with
    // B. The stored pointers stay valid because rules outlives every use in this function.
    for (const auto& rule : rules) {
        const auto matching = matches_.matching(rule.predicate(), listed);
        if (!matching) {
            continue;
        }
        for (const auto& group : *matching) {
            winner[group->domain()] = &rule;
        }
    }
    const auto ruleOf = [&](const DASourceTabItem& group) -> const DASmartCleaningRule* {
        const auto found = winner.find(group.domain());
        return found == winner.end() ? nullptr : found->second;
    };
    // The first callable picks the groups to update: one whose rule gains or loses a rule, or
    // whose rule differs in name, predicate or keep status from the winner; the second sets the
    // winner or clears it. Groups whose rule is unchanged are left alone.
    browser_.updateListedGroups(
        [&](const DASourceTabItem& group) {
            const auto* rule = ruleOf(group);
            const auto& current = group.smartCleaningRule();
            if (!rule || !current) {
                return (rule != nullptr) != current.has_value();
            }
            return current->name() != rule->name() || current->predicate() != rule->predicate() ||
                   current->keepStatus() != rule->keepStatus();
        },
        [&](DASourceTabItem& group) {
            const auto* rule = ruleOf(group);
            group.setSmartCleaningRule(rule ? std::optional(*rule) : std::nullopt);
        });
    pending_.rows = true;
    // A rule's keep status feeds the keep decision, so the browser badges are counted again.
    reloadSidebarSection(kWebBrowsers);
}

// Selection and views.

void DASourcesTab::resetHeader() {
    // The default header: no text and an enabled Clean Cookies button; showListedFor replaces them
    // for the all-browsers and trash views.
    headerText_.clear();
    actionButton_ = {tr("Clean Cookies"), "clean:", true};
}

// Section headers, the spacer and stored rule nodes are refused with false, leaving the selected
// source as it was apart from the header reset above. An accepted source clears the selection,
// lists its groups and marks both the view and the state.
bool DASourcesTab::selectSource(const std::string& identifier, const std::string& title) {
    resetHeader();
    if (identifier == kSmartRuleID || identifier == kSpacer || identifier == kWebBrowsersID ||
        identifier == kSmartCleaningID || identifier == kSavedSearchesID || identifier == kOtherID) {
        // Named rules and section headers cannot be selected.
        return false;
    }
    // Site icons wait while the listed groups change.
    const cookies::DAFaviconFetcher::SharedHold holdIcons;
    selectedID_ = identifier;
    selectedTitle_ = title;
    statusLine_ = trf("Quillmoor - {}", title);
    selection_.clear();
    showListedFor(identifier, title);
    pending_.view = true;
    pending_.state = true;
    announce();
    return true;
}

void DASourcesTab::showListedFor(const std::string& identifier, const std::string& title) {
    // A browser node is recognised by its identifier equalling a module's name; only that
    // browser's groups are listed, and the smart rules are reapplied to the new set of listed
    // groups.
    if (const auto module = browser_.moduleNamed(title); module && identifier == title) {
        browser_.showBrowser(module->browserID());
        reloadSmartRules();
        return;
    }
    if (identifier == kAllWebBrowsersID) {
        headerText_ = tr(kAllBrowsersHeader);
        browser_.showAllBrowsers();
        reloadSmartRules();
    } else if (identifier == kSearchObjectID) {
        // Replaces the status line selectSource set, naming the saved search.
        statusLine_ = trf("Quillmoor - Saved Cookie Search ({})", title);
        search_.showSavedSearch(title);
        reloadSmartRules();
    } else if (identifier == kTrashID) {
        headerText_ = tr(kTrashHeader);
        // The trash view works on its own copies of the trash contents, so rows and rowWithDomain
        // read trashRows_ instead of browser_'s groups there.
        trashRows_.clear();
        for (auto& item : trash_.contents()) {
            trashRows_.push_back(std::make_shared<const DASourceTabItem>(std::move(item)));
        }
        // A problem is reported even when some contents were read; the rows read are still shown.
        if (!trash_.problem().empty()) {
            DAAlert::alertWithMessageText(browser_.userInterface(), tr("The trash cannot be shown."),
                                          trash_.problem(), true);
        }
        // Empty Trash replaces Clean Cookies here and is enabled only when the trash has rows.
        actionButton_ = {tr("Empty Trash"), "emptyTrash:", !trashRows_.empty()};
    }
}

std::vector<DACookieBrowser::Group> DASourcesTab::rows() const {
    // The rows of the view shown: the trash copies in the trash view, browser_'s listed groups
    // elsewhere.
    return inTrashView() ? trashRows_ : browser_.listedGroups();
}

DACookieBrowser::Group DASourcesTab::rowWithDomain(const std::string& domain) const {
    // Null when the domain is not among the trash rows; outside the trash, browser_ answers.
    if (inTrashView()) {
        const auto found = std::find_if(trashRows_.begin(), trashRows_.end(),
                                        [&](const auto& group) { return group->domain() == domain; });
        return found == trashRows_.end() ? nullptr : *found;
    }
    return browser_.groupWithDomain(domain);
}

void DASourcesTab::refreshListStatuses() {
    // Compares the new statuses with the last ones: old {a: keep} and new {a: block, b: keep} mark
    // a and b, and a domain present only in the old statuses is marked too, so each of those rows
    // is redrawn.
    auto statuses = DACookieList(browser_.store()).allStatuses();
    // The domains whose status changed are the rows to redraw.
    for (const auto& [domain, status] : statuses) {
        const auto old = listStatuses_.find(domain);
        if (old == listStatuses_.end() || old->second != status) {
            pending_.domains.push_back(domain);
        }
    }
    for (const auto& [domain, status] : listStatuses_) {
        if (!statuses.contains(domain)) {
            pending_.domains.push_back(domain);
        }
    }
    listStatuses_ = std::move(statuses);
}

int DASourcesTab::listStatus(const DASourceTabItem& group) const {
    const auto found = listStatuses_.find(group.domain());
    // A domain with no stored status counts as not listed.
    return found == listStatuses_.end() ? DACookieList::kNotListed : found->second;
}

bool DASourcesTab::shouldKeep(const DASourceTabItem& group) const {
    // The keep decision combines the group with its list status.
    return DACookieBrowser::shouldKeep(group, listStatus(group));
}

bool DASourcesTab::keepEditable(const DASourceTabItem& group) const {
    // A group's keep choice can be changed only outside the trash and while no smart rule decides
    // it.
    return !inTrashView() && !group.smartCleaningRule();
}

// Remembers which selected groups are unread before the selection is replaced, since reading them
// is what marks them read.
void DASourcesTab::setSelection(std::vector<DACookieBrowser::Group> selection) {
    std::unordered_set<std::string> unread;
    for (const auto& group : selection) {
        if (group->unread) {
            unread.insert(group->domain());
        }
    }
    selection_ = std::move(selection);
    pending_.state = true;
    // The trash rows are copies, so selecting them there changes no unread marks.
    if (unread.empty() || inTrashView()) {
        announce();
        return;
    }
    // Updating replaces the listed groups, so the selection is looked up again by domain; a group
    // no longer listed comes back null and is removed.
    browser_.updateListedGroups(
        [&](const DASourceTabItem& group) { return unread.count(group.domain()) > 0; },
        [](DASourceTabItem& group) { group.unread = false; });
    // The selection holds the fresh groups.
    for (auto& group : selection_) {
        if (unread.count(group->domain())) {
            group = browser_.groupWithDomain(group->domain());
        }
    }
    std::erase(selection_, nullptr);
    // The rows of the groups just marked read are redrawn.
    pending_.domains.insert(pending_.domains.end(), unread.begin(), unread.end());
    announce();
}

// Search and sorting.

void DASourcesTab::searchFieldDidUpdateWithTerm(const std::string& term, const std::vector<int>& options) {
    // Only a search that changes what is listed resets the view; otherwise pending_ may stay empty
    // and the announce delivers nothing.
    if (search_.searchFieldDidUpdateWithTerm(term, options)) {
        lastTerm_ = term;
        if (inTrashView() || term.empty()) {
            // A search always covers all browsers.
            selectedID_ = kAllWebBrowsersID;
            selectedTitle_ = tr("All Web Browsers");
            resetHeader();
        }
        selection_.clear();
        reloadSmartRules();
        // The search lists another set of groups.
        pending_.view = true;
        pending_.state = true;
    }
    announce();
}

void DASourcesTab::endSearchOperation() {
    // A true answer means the saved searches changed, so their sidebar nodes and badges are
    // rebuilt.
    if (search_.endSearchOperation()) {
        reloadSidebarSection(kSavedSearches);
    }
    announce();
}

bool DASourcesTab::sortByColumn(const std::string& column) {
    // Clicking the ascending column flips it to descending, clicking it again goes back to
    // ascending, and a different column starts ascending.
    const bool ascending = !(sortIndicator_.column == column && sortIndicator_.ascending);
    // In the trash, or when the search refuses the sort, the indicator keeps its old value and
    // only the state is redrawn so the header shows it again.
    if (inTrashView() || !search_.sortBy(column, ascending)) {
        pending_.state = true;
        announce();
        return false;
    }
    sortIndicator_ = {column, ascending};
    pending_.rows = true;
    pending_.state = true;
    announce();
    return true;
}

// Lists.

void DASourcesTab::setShouldKeep(bool keep) {
    // Keeping puts the selection on the keeplist; not keeping puts it on the blacklist.
    addSelectionToList(keep ? DACookieList::kKeeplist : DACookieList::kBlacklist);
}

void DASourcesTab::addSelectionToList(int status) {
    std::vector<std::string> domains;
    for (const auto& group : selection_) {
        // Groups a smart rule decides are left out of the list change.
        if (!group->smartCleaningRule()) {
            domains.push_back(group->domain());
        }
    }
    if (domains.empty() || inTrashView()) {
        return;
    }
    // A failure is only logged; the statuses are still reread, so the rows match whatever the
    // store now holds.
    if (!DACookieList(browser_.store()).insertURLsIntoList(domains, status)) {
        cookies::Log::message("DASourcesTab", "The list could not be changed.");
    }
    refreshListStatuses();
    reloadSidebarSection(kWebBrowsers | kSavedSearches);
    announce();
}

// Smart rules and saved searches.

void DASourcesTab::createSmartRule() {
    // Only one Untitled placeholder can exist; it lives only in the sidebar until saveSmartRule
    // stores a rule under a real name.
    auto* rules = section(kSmartCleaningID);
    for (const auto& child : rules->children()) {
        if (child.identifier == kUntitledRuleID) {
            return;
        }
    }
    rules->addChild(SourceListItem(tr(kUntitledRuleName), kUntitledRuleID, "SmartFolder"));
    pending_.sections |= kSmartCleaning;
    announce();
}

bool DASourcesTab::ruleEditorMayClose(const std::string& name) {
    // The placeholder name is refused both as written and as translated, so a rule cannot be
    // stored under either.
    return !name.empty() && name != kUntitledRuleName && name != tr(kUntitledRuleName);
}

// Stored rules are enabled. Reloading the section rebuilds the rule nodes from the store, which
// also drops the Untitled placeholder.
bool DASourcesTab::saveSmartRule(DASmartCleaningRule rule) {
    if (!ruleEditorMayClose(rule.name())) {
        return false;
    }
    rule.setEnabled(true);
    if (!DASmartCleaningManager(browser_.store()).addRule(rule)) {
        return false;
    }
    reloadSidebarSection(kSmartCleaning);
    announce();
    return true;
}

std::optional<DASmartCleaningRule> DASourcesTab::smartRuleNamed(const std::string& name) const {
    // The first stored rule with exactly this name.
    for (auto& rule : DASmartCleaningManager(browser_.store()).availableRules()) {
        if (rule.name() == name) {
            return std::move(rule);
        }
    }
    return std::nullopt;
}

bool DASourcesTab::replaceSmartRule(const std::string& oldName, DASmartCleaningRule rule) {
    // The new name is refused when it is a placeholder, or belongs to a rule other than the one
    // being replaced.
    if (!ruleEditorMayClose(rule.name()) || (rule.name() != oldName && smartRuleNamed(rule.name()))) {
        return false;
    }
    rule.setEnabled(true);
    DAStoreTransaction transaction(browser_.store());
    if (!transaction.begin()) {
        return false;
    }
    DASmartCleaningManager rules(transaction);
    // Removal is by name alone, through a rule carrying only the old name. Any failing step
    // returns false before the sidebar reload.
    if (!rules.removeRule(DASmartCleaningRule(oldName)) || !rules.addRule(rule) || !transaction.commit()) {
        return false;
    }
    reloadSidebarSection(kSmartCleaning);
    announce();
    return true;
}

bool DASourcesTab::removeSource(const std::string& identifier, const std::string& title) {
    bool removed = false;
    // The rule section is rebuilt even when nothing was removed, so the sidebar keeps matching the
    // store.
    if (identifier == kSmartRuleID) {
        removed = DASmartCleaningManager(browser_.store()).removeRule(DASmartCleaningRule(title));
        reloadSidebarSection(kSmartCleaning);
    } else if (identifier == kSearchObjectID) {
        removed = DASavedSearchesManager(browser_.store()).removeSearchNamed(title);
        reloadSidebarSection(kSavedSearches);
    } else if (identifier == kUntitledRuleID) {
        // The placeholder exists only in the sidebar, so removing it touches no store.
        auto& children = section(kSmartCleaningID)->mutableChildren();
        std::erase_if(children, [](const auto& child) { return child.identifier == kUntitledRuleID; });
        pending_.sections |= kSmartCleaning;
        removed = true;
    }
    // Removing the selected source falls back to the all-browsers view.
    if (removed && (selectedID_ == identifier && selectedTitle_ == title)) {
        selectSource(kAllWebBrowsersID, tr("All Web Browsers"));
    }
    announce();
    return removed;
}

bool DASourcesTab::renameSource(const std::string& identifier, const std::string& oldTitle,
                                const std::string& newTitle) {
    // An empty or unchanged title is refused before any store is touched, as are identifiers other
    // than a stored rule or a saved search.
    if (newTitle.empty() || newTitle == oldTitle) {
        return false;
    }
    bool renamed = false;
    if (identifier == kSmartRuleID) {
        renamed = DASmartCleaningManager(browser_.store()).renameRule(oldTitle, newTitle);
    } else if (identifier == kSearchObjectID) {
        renamed = DASavedSearchesManager(browser_.store()).renameSearch(oldTitle, newTitle);
    } else {
        return false;
    }
    // A failed rename is only logged, and the section is rebuilt anyway so its node shows the
    // stored title again.
    if (!renamed) {
        cookies::Log::line(fmt::format("[ERROR] Failed to rename \"{}\". Error: {}", oldTitle,
                                       "no such entry, or it cannot be changed"));
    }
    reloadSidebarSection(identifier == kSmartRuleID ? kSmartCleaning : kSavedSearches);
    // The selected source keeps its selection under the new title, and its status line follows.
    if (renamed && selectedTitle_ == oldTitle && selectedID_ == identifier) {
        selectedTitle_ = newTitle;
        statusLine_ = identifier == kSearchObjectID ? trf("Quillmoor - Saved Cookie Search ({})", newTitle)
                                                    : trf("Quillmoor - {}", newTitle);
        pending_.state = true;
    }
    announce();
    return renamed;
}

// Trash.

std::size_t DASourcesTab::trashSelection() {
    // Nothing is trashed from inside the trash or with an empty selection. Otherwise the selection
    // is cleared whatever the outcome.
    if (inTrashView() || selection_.empty()) {
        return 0;
    }
    const auto trashing = trash_.trashObjects(selection_);
    selection_.clear();
    pending_.selection = true;
    // One alert at most, in this order: a problem that stopped the trashing, a refusal by the
    // removal, then the cookies that could not be removed.
    if (!trashing && !trash_.problem().empty()) {
        DAAlert::alertWithMessageText(browser_.userInterface(), tr("Nothing was moved to the trash."),
                                      trash_.problem(), true);
    } else if (trashing && trashing->removal.refusal) {
        DAAlert::alertWithMessageText(browser_.userInterface(), tr("Nothing was moved to the trash."),
                                      *trashing->removal.refusal, true);
    } else if (trashing && !trashing->removal.failures.empty()) {
        alertCleaningFailures(trashing->removal.failures);
    }
    // Nothing trashed means no rows to redraw; the return value is the number of groups trashed.
    if (!trashing || trashing->trashed.empty()) {
        announce();
        return 0;
    }
    pending_.rows = true;
    refreshListStatuses();
    reloadSidebarSection(kWebBrowsers | kOther);
    announce();
    return trashing->trashed.size();
}

// Three outcomes: nothing restored (alert when the trash names a problem), partly restored, and
// fully restored; a cookie set restored but still recorded in the trash gets its own warning.
bool DASourcesTab::restoreFromTrash(const std::string& domain) {
    const auto restored = trash_.restoreObjectFromTrash(domain);
    if (!restored) {
        if (!trash_.problem().empty()) {
            DAAlert::alertWithMessageText(browser_.userInterface(),
                                          trf("\"{}\" could not be put back.", domain), trash_.problem(),
                                          true);
        }
        return false;
    }
    if (!restored->trashUpdated) {
        DAAlert::alertWithMessageText(
            browser_.userInterface(),
            trf("\"{}\" is back in the browsers but could not leave the trash.", domain),
            tr("Is the disk full or Quillmoor's data folder read-only? Putting it back again changes "
               "nothing."),
            true);
    }
    // The domain keeps its row in trashRows_ while some of its cookies stay in the trash; the
    // answer is true when at least one cookie went back.
    if (!restored->left.empty()) {
        // What could not go back stays in the trash, and is said.
        DAAlert::alertWithMessageText(
            browser_.userInterface(),
            trf("{} cookies of \"{}\" could not be put back; they stay in the trash.", restored->left.size(),
                domain),
            restored->left.front().reason, true);
        pending_.rows = true;
        reloadSidebarSection(kWebBrowsers | kOther);
        announce();
        return !restored->returned.empty();
    }
    // Fully restored, the domain leaves the trash rows and the selection, and Empty Trash is
    // disabled when no rows are left.
    std::erase_if(trashRows_, [&](const auto& group) { return group->domain() == domain; });
    std::erase_if(selection_, [&](const auto& group) { return group->domain() == domain; });
    if (inTrashView()) {
        actionButton_.enabled = !trashRows_.empty();
    }
    pending_.rows = true;
    pending_.state = true;
    reloadSidebarSection(kWebBrowsers | kOther);
    announce();
    return true;
}

std::size_t DASourcesTab::emptyTrash() {
    // The trash view is emptied here since trashRows_ are copies that trash_ does not clear.
    const auto count = trash_.emptyTrash();
    if (inTrashView()) {
        trashRows_.clear();
        selection_.clear();
        actionButton_.enabled = false;
        pending_.rows = true;
        pending_.selection = true;
        pending_.state = true;
    }
    reloadSidebarSection(kOther);
    if (count > 0) {
        // The sound plays only when something was deleted and the sounds preference is on.
        playSound("Trash_Empty");
    }
    announce();
    return count;
}

// Other actions.

bool DASourcesTab::findSimilar() {
    // Needs exactly one selected group; the similar groups are selected after it, and setSelection
    // marks any unread ones read.
    if (selection_.size() != 1) {
        return false;
    }
    auto similar = browser_.findSimilar(*selection_.front());
    if (similar.empty()) {
        DAAlert::alertWithMessageText(browser_.userInterface(),
                                      tr("No similar domains could be found for the one you selected."), "",
                                      true);
        return false;
    }
    similar.insert(similar.begin(), selection_.front());
    setSelection(std::move(similar));
    pending_.selection = true;
    announce();
    return true;
}

// Counts the groups whose domain browser_ could open.
std::size_t DASourcesTab::visitSelection() const {
    std::size_t opened = 0;
    for (const auto& group : selection_) {
        opened += browser_.visitDomain(*group) ? 1 : 0;
    }
    return opened;
}

std::size_t DASourcesTab::scanLoginCookies() {
    // Groups are redrawn and badges recounted only when login cookies added some list entries.
    const auto added = browser_.scanLoginCookies();
    if (added > 0) {
        refreshListStatuses();
        reloadSidebarSection(kWebBrowsers | kSavedSearches);
    }
    announce();
    return added;
}

void DASourcesTab::markAllAsRead() {
    // Every listed group becomes read, so all rows are redrawn.
    browser_.markAllAsRead();
    pending_.rows = true;
    announce();
}

// Profiles.

std::vector<DASourcesTab::Profile> DASourcesTab::profilesOfBrowser(const std::string& browserName) const {
    // The profile folders of a browser that supports profiles, each with its translated name and
    // whether it is the active one; empty for other browsers.
    std::vector<Profile> profiles;
    const auto module = browser_.moduleNamed(browserName);
    if (!module || !module->supportsUserProfiles()) {
        return profiles;
    }
    const auto active = module->activeUserProfile();
    for (const auto& folder : module->userProfiles()) {
        profiles.push_back({folder, module->localizableNameForProfileFolderNamed(folder), active == folder});
    }
    return profiles;
}

bool DASourcesTab::chooseProfile(const std::string& browserName, const std::string& folder) {
    const auto module = browser_.moduleNamed(browserName);
    if (!module || !module->supportsUserProfiles()) {
        return false;
    }
    // The profile is set before the user is asked; the answer is true only when Relaunch, the
    // first button, was chosen, and the profile stays set either way.
    module->setActiveUserProfile(folder);
    DAAlert alert(browser_.userInterface(), defaults_);
    alert.alertStyle = UserInterface::Style::Critical;
    alert.messageText = tr("You have activated a new user profile.");
    alert.informativeText = tr("Quillmoor needs to relaunch in order to read this profile's cookies.");
    alert.buttons = {tr("Relaunch")};
    return alert.runModal() == DAAlert::kFirstButtonReturn;
}

std::vector<std::filesystem::path> DASourcesTab::profileFolders(const std::string& browserName) const {
    std::vector<std::filesystem::path> folders;
    const auto module = browser_.moduleNamed(browserName);
    if (!module || !module->supportsUserProfiles()) {
        return folders;
    }
    const auto database = module->pathToDatabase();
    if (!database) {
        return folders;
    }
    // Profiles are taken to sit two levels above the database file: a database at
    // /P/Default/Cookies gives base /P, and a profile folder named Work gives /P/Work.
    const auto base = database->parent_path().parent_path();
    for (const auto& folder : module->userProfiles()) {
        folders.push_back(base / folder);
    }
    return folders;
}

// New cookies.

void DASourcesTab::cookiesDidChange(const std::vector<cookies::DAHTTPCookie>& cookies) {
    // An empty report changes nothing. Any other report marks new cookies available, even when
    // every cookie in it was counted before.
    if (cookies.empty()) {
        return;
    }
    newCookiesAvailable_ = true;
    refreshToolTip_ = tr("New cookies available");
    pending_.state = true;
    announce();
    // A store written again reports the same new cookies again: only those
    // not announced since the last refresh are counted, and said once.
    std::size_t fresh = 0;
    const cookies::DAHTTPCookie* last = nullptr;
    for (const auto& cookie : cookies) {
        // announced_ holds each cookie reported since the last refresh: of three cookies with two
        // already announced, fresh is 1 and the notice says one cookie.
        if (announced_.insert(cookie).second) {
            ++fresh;
            last = &cookie;
        }
    }
    if (fresh == 0 || !notifier_) {
        return;
    }
    // The notice names the browser of the last fresh cookie, even when fresh cookies came from
    // several browsers.
    const auto module = browser_.filterModuleWithBrowserID(last->browserID());
    const auto name = module ? module->name().value_or("") : std::string();
    notifier_(tr("New cookies available"),
              trf("{} has just stored {} new cookies on your Mac.", name, fresh));
}

bool DASourcesTab::refresh() {
    const auto touched = browser_.refresh();
    // No answer from browser_ means nothing was refreshed and nothing on screen changes.
    if (!touched) {
        return false;
    }
    newCookiesAvailable_ = false;
    refreshToolTip_ = tr("Refresh Cookies");
    // After a refresh the same cookies may be announced again.
    announced_.clear();
    pending_.state = true;
    // An empty set means nothing was touched: only the tool tip and the state change, with no
    // sound and no row redraw.
    if (!touched->empty()) {
        playSound("New_Domain");
        pending_.rows = true;
        refreshListStatuses();
        reloadSidebarSection(kWebBrowsers | kSavedSearches);
        reloadSmartRules();
    }
    // Another process may have cleaned or trashed meanwhile.
    refreshMenuState();
    announce();
    return true;
}

void DASourcesTab::cookiesRewritten(const std::vector<cookies::DAHTTPCookie>& cookies) {
    // browser_ takes in the rewritten cookies and names the domains they touched, whose rows are
    // redrawn; an empty list only refreshes the menu state.
    if (!cookies.empty()) {
        const auto domains = browser_.takeRewrittenCookies(cookies);
        pending_.rows = true;
        pending_.domains.insert(pending_.domains.end(), domains.begin(), domains.end());
        refreshListStatuses();
        reloadSidebarSection(kWebBrowsers | kSavedSearches);
    }
    pending_.state = true;
    refreshMenuState();
    announce();
}

DACookieRewrite::Result DASourcesTab::rewriteCookies(const std::vector<DACookieRewrite::Change>& changes) {
    const auto result = DACookieRewrite::throughBrowser(browser_).perform(changes);
    std::unordered_set<cookies::DAHTTPCookie> failed;
    for (const auto& failure : result.failures) {
        failed.insert(failure.cookie);
    }
    std::vector<cookies::DAHTTPCookie> changed;
    // A refused rewrite changed nothing, and a failed cookie keeps its old value, so only the
    // after-values of changes that went through are taken in.
    if (!result.refusal) {
        for (const auto& change : changes) {
            if (!failed.contains(change.after)) {
                changed.push_back(change.after);
            }
        }
    }
    cookiesRewritten(changed);
    if (result.refusal || !result.failures.empty()) {
        // The alert gives the refusal when there is one, otherwise the first failure's reason.
        DAAlert::alertWithMessageText(
            browser_.userInterface(),
            result.failures.empty()
                ? tr("The cookies were not changed.")
                : trf("{} cookies could not be changed; they stay as they were.", result.failures.size()),
            result.refusal.value_or(result.failures.empty() ? "" : result.failures.front().reason), true);
    }
    return result;
}

// Preferences.

void DASourcesTab::preferenceChanged(const std::string& keyPath) {
    // Key paths may carry a "values." prefix: "values.kProtectSecureCookies" becomes
    // "kProtectSecureCookies".
    const std::string key = keyPath.rfind("values.", 0) == 0 ? keyPath.substr(7) : keyPath;
    if (key == kTreatInternetPluginsAsTrackingCookies) {
        browser_.setTreatInternetPluginsAsTrackingCookies(defaults_.boolForKey(key));
        // Only groups with Flash or Silverlight cookies can change their tracking mark, so only
        // those are scanned again.
        browser_.rescanGroups([](const DASourceTabItem& group) {
            return hasBrowser(group, kFlashBrowserID) || hasBrowser(group, kSilverlightBrowserID);
        });
        pending_.rows = true;
        reloadSidebarSection(kWebBrowsers | kSavedSearches);
    } else if (key.find("kAutoKeeplist") != std::string::npos) {
        if (!browser_.createAutomaticCookieList().empty()) {
            refreshListStatuses();
            reloadSidebarSection(kWebBrowsers | kSavedSearches);
        }
    } else if (key == kProtectSecureCookies) {
        // The keep decisions of groups with secure cookies change.
        pending_.allMarks = true;
        reloadSidebarSection(kWebBrowsers | kSavedSearches);
    }
    announce();
}

void DASourcesTab::programStoreChanged() {
    // The Other section is rebuilt only when the undo title, undo ability or trash count moved,
    // then the lists are checked as well.
    const auto before = menuState_;
    refreshMenuState();
    if (!(before == menuState_)) {
        reloadSidebarSection(kOther);
    }
    listsChanged();
}

void DASourcesTab::listsChanged() {
    refreshListStatuses();
    // pending_.domains may also hold domains from changes not yet announced, which then rebuild
    // the sidebar too.
    if (!pending_.domains.empty()) {
        reloadSidebarSection(kWebBrowsers | kSavedSearches);
    }
    announce();
}

void DASourcesTab::playSound(const std::string& name) const {
    // Every sound waits on the notification sounds preference.
    if (defaults_.boolForKey(kPlayNotificationSounds)) {
        browser_.userInterface().playSound(name);
    }
}

// Cleaning and undo.

std::size_t DASourcesTab::clean() {
    const auto collected = browser_.cookiesToClean();
    // An empty collection skips preparation; a failed preparation returns 0 before anything is
    // cleaned.
    if (!collected.empty() && !browser_.prepareToChange(collected)) {
        return 0;
    }
    const auto result = browser_.clean();
    if (result.refusal) {
        DAAlert::alertWithMessageText(browser_.userInterface(), *result.refusal, "", true);
    } else if (!result.failures.empty()) {
        alertCleaningFailures(result.failures);
    }
    pending_.rows = true;
    refreshListStatuses();
    reloadSidebarSection(kWebBrowsers | kSavedSearches);
    refreshMenuState();
    announce();
    // The number of cookies the cleaning reports.
    return result.count();
}

// Failures reasons [A, B, A] give the text "A (2)" and "B (1)" on separate lines, under a title
// counting all 3 cookies.
void DASourcesTab::alertCleaningFailures(const std::vector<DACookieBrowser::Failure>& failures) const {
    // Each reason once, with how many cookies it kept, in the order they came.
    std::vector<std::pair<std::string, std::size_t>> reasons;
    for (const auto& failure : failures) {
        const auto found = std::find_if(reasons.begin(), reasons.end(),
                                        [&](const auto& counted) { return counted.first == failure.reason; });
        if (found == reasons.end()) {
            reasons.emplace_back(failure.reason, 1);
        } else {
            ++found->second;
        }
    }
    std::string text;
    for (const auto& [reason, count] : reasons) {
        text += (text.empty() ? "" : "\n") + trf("{} ({})", reason, count);
    }
    DAAlert::alertWithMessageText(
        browser_.userInterface(),
        trf("{} cookies could not be removed; they are still in your browsers.", failures.size()), text,
        true);
}

void DASourcesTab::findCopyTargets() {
    copyTargets_.clear();
    for (const auto& module : browser_.filterModules()) {
        // A store file the user may write.
        const auto store = module->pathToDatabase();
        std::error_code error;
        // A browser without a store path gets an empty status, which is not a regular file, so it
        // is no copy target.
        const auto status = store ? std::filesystem::status(*store, error) : std::filesystem::file_status();
        // Only a regular store file whose owner may write it makes its browser a copy target.
        if (!error && std::filesystem::is_regular_file(status) &&
            (status.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none) {
            copyTargets_.push_back({module->browserID(), module->name().value_or("")});
        }
    }
}

std::optional<long> DASourcesTab::shownBrowserID() const {
    // The browser ID only while a single browser's node is shown (identifier equals title);
    // nullopt in every other view.
    const auto module = browser_.moduleNamed(selectedID_);
    return module && selectedID_ == selectedTitle_ ? std::optional(module->browserID()) : std::nullopt;
}

DACookieCopy::Result DASourcesTab::copySelectionToBrowser(long browserID) {
    const auto source = shownBrowserID();
    std::vector<cookies::DAHTTPCookie> cookies;
    for (const auto& group : selection_) {
        for (const auto& cookie : group->cookies()) {
            // Cookies already in the target browser are skipped, and while one browser is shown
            // only its own cookies are copied: showing browser 1 and copying to 2 takes only
            // cookies of browser 1.
            if (cookie.browserID() != browserID && (!source || cookie.browserID() == *source)) {
                cookies.push_back(cookie);
            }
        }
    }
    const auto target = std::find_if(copyTargets_.begin(), copyTargets_.end(),
                                     [&](const auto& candidate) { return candidate.browserID == browserID; });
    // The target's name comes from copyTargets_ and is empty when the target is not among them.
    const std::string name = target == copyTargets_.end() ? std::string() : target->name;
    DACookieCopy::Result result;
    if (cookies.empty()) {
        // Nothing to copy is reported as a refusal rather than attempted.
        result.status = DACookieCopy::Result::Status::Refused;
        result.reason = trf("The selected domains have no cookies to copy to {}.", name);
    } else {
        result = DACookieCopy(browser_, DACookieInsertion::throughBrowser(browser_))
                     .copy(cookies, browserID, false);
    }
    tellCopyResult(result, name);
    // The copies join the view shown.
    showListedFor(selectedID_, selectedTitle_);
    pending_.rows = true;
    refreshMenuState();
    reloadSidebarSection(kWebBrowsers | kSavedSearches);
    announce();
    return result;
}

void DASourcesTab::tellCopyResult(const DACookieCopy::Result& result, const std::string& target) const {
    using Status = DACookieCopy::Result::Status;
    // A copy is reported as information, with cookies the target already held and the reasons
    // cookies were left out, one per line.
    if (result.status == Status::Copied) {
        std::string detail = result.held() == 0 ? std::string()
                                                : trf("{} cookies {} holds already were left as they are.",
                                                      result.held(), target);
        for (const auto& [reason, count] : result.skipReasons()) {
            detail += (detail.empty() ? "" : "\n") + trf("{} cookies were left out: {}", count, reason);
        }
        DAAlert::alertWithMessageText(browser_.userInterface(),
                                      trf("{} cookies were copied to {}.", result.copied, target), detail,
                                      false);
        return;
    }
    // A cancelled copy says nothing.
    if (result.status == Status::Cancelled) {
        return;
    }
    std::string detail = result.reason;
    if (!result.failures.empty()) {
        const auto& first = result.failures.front();
        // A failed or refused copy shows the reason, or the count of failures and the first one's
        // cookie, domain and reason.
        detail = trf("{} cookies were not taken, \"{}\" of {} first: {}", result.failures.size(),
                     first.cookie.name(), first.cookie.domain(), first.reason);
    }
    DAAlert::alertWithMessageText(browser_.userInterface(), trf("Nothing was copied to {}.", target), detail,
                                  true);
}

bool DASourcesTab::undo() {
    const DALastChange record(browser_.store()->file().parent_path());
    // A missing change with a problem is an error; with no problem there is just nothing to undo,
    // and the views below are still refreshed.
    const auto change = record.loadChange();
    if (!change && !record.problem().empty()) {
        DAAlert::alertWithMessageText(browser_.userInterface(), tr("The last change could not be undone."),
                                      record.problem(), true);
        return false;
    }
    DAUndoLastChange undoing(browser_, trash_);
    // The record is read once: the undo takes the one read here.
    const bool undone = change && undoing.undo(*change);
    // The groups take back the rewritten cookies as they were; what could
    // not be undone stays as it is.
    if (!undoing.rewrittenBack().empty() || !undoing.additionsTakenOut().empty()) {
        // Undone rewrites go back into the groups, and cookies added by the change are taken out.
        browser_.takeRewrittenCookies(undoing.rewrittenBack(), undoing.additionsTakenOut());
    }
    // The alert gives the refusal when there is one, otherwise the first failure's reason.
    if (undoing.rewriteRefusal() || !undoing.rewriteFailures().empty()) {
        const auto& failures = undoing.rewriteFailures();
        DAAlert::alertWithMessageText(
            browser_.userInterface(),
            failures.empty() ? tr("The cookie change could not be undone.")
                             : trf("{} cookies could not be put back as they were.", failures.size()),
            undoing.rewriteRefusal().value_or(failures.empty() ? "" : failures.front().reason), true);
    }
    // The groups that came back join the view shown.
    if (!inTrashView()) {
        showListedFor(selectedID_, selectedTitle_);
    } else {
        // In the trash view the source is selected again so its copied rows are reread from the
        // trash.
        selectSource(kTrashID, selectedTitle_);
    }
    pending_.rows = true;
    refreshListStatuses();
    reloadSidebarSection(kWebBrowsers | kSavedSearches | kOther);
    announce();
    return undone;
}

} // namespace quillmoor
