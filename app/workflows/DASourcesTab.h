#pragma once

#include "DACookieBrowser.h"
#include "DACookieBrowserSearch.h"
#include "DACookieBrowserTrash.h"
#include "DACookieCopy.h"
#include "DACookieRewrite.h"
#include "DALastChange.h"
#include "DAPredicateMatches.h"
#include "DAScreenController.h"
#include "NotificationCenter.h"
#include "SourceListItem.h"
#include "UserDefaults.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillmoor {

// The cookie browser's screen without its widgets: the source list on the
// left (browsers, smart rules, saved searches, the trash), the groups of the
// chosen view on the right, and every action the screen offers on them. A
// shell shows `sourceList()` and `rows()` and calls the actions; each change
// is announced to the change observer with what it touched, for the shell
// to apply.
class DASourcesTab : public DAScreenController {
  public:
    // Source list sections, refreshed by bits.
    enum Section : unsigned { kWebBrowsers = 1, kSmartCleaning = 2, kSavedSearches = 4, kOther = 16 };
    static constexpr unsigned kAllSections = 23;

    static constexpr const char* kSpacer = "spacer";
    static constexpr const char* kWebBrowsersID = "web-browsers";
    static constexpr const char* kAllWebBrowsersID = "all-web-browsers";
    static constexpr const char* kSmartCleaningID = "smart-cleaning";
    static constexpr const char* kSmartRuleID = "smart-cleaning-rule";
    static constexpr const char* kUntitledRuleID = "smart-cleaning-rule-untitled";
    static constexpr const char* kSavedSearchesID = "saved-cookie-searches";
    static constexpr const char* kSearchObjectID = "search-object";
    static constexpr const char* kOtherID = "other";
    static constexpr const char* kTrashID = "trash";
    static constexpr const char* kUntitledRuleName = "Untitled Smart Rule";

    // The action button above the table.
    struct ActionButton {
        std::string title;
        std::string action;
        bool enabled = true;
    };
    // What the sort column shows.
    struct SortIndicator {
        std::string column;
        bool ascending = true;
    };

    // What a change touched.
    struct Change {
        // Another view is listed: every row is new.
        bool view = false;
        // Rows may have come, gone or changed order.
        bool rows = false;
        // Listed domains whose group, marks or keep box changed.
        std::vector<std::string> domains;
        // Every row's marks and keep box (a preference deciding for all).
        bool allMarks = false;
        // The source list's sections that were rebuilt (Section bits).
        unsigned sections = 0;
        // The screen chose the table's selection (`selection()`).
        bool selection = false;
        // The header line, the action and refresh buttons or the menu state.
        bool state = false;

        bool empty() const {
            return !view && !rows && domains.empty() && !allMarks && sections == 0 && !selection && !state;
        }
        void merge(const Change& other);
    };
    using ChangeObserver = std::function<void(const Change&)>;
    // A user notification through the program's path (its preference and
    // de-duplication): title and message.
    using Notifier = std::function<void(const std::string&, const std::string&)>;

    // The browser must outlive the screen.
    explicit DASourcesTab(DACookieBrowser& browser);
    ~DASourcesTab() override;

    bool supportsSearch() const override { return true; }
    std::set<std::string> actions() const override;
    bool validateMenuItem(const std::string& action) const override;
    std::optional<std::string> replacementLabelForMenuItem(const std::string& action) const override;
    // Builds the source list from the loaded groups and selects all browsers.
    // The browser must be loaded first (its loading run is long: shells run
    // it off their main thread).
    void loadController() override;
    void unloadController() override;

    // Told of every change on the main queue, once the action that made it is done.
    void setChangeObserver(ChangeObserver observer) { changeObserver_ = std::move(observer); }
    const ChangeObserver& changeObserver() const { return changeObserver_; }
    // On the main queue: an action of the screen runs on a worker from now
    // until it ends. Preference and list changes heard meanwhile are handled
    // after it, so the worker alone changes the screen's state.
    void beginWorkerChange() { workerChanging_ = true; }
    void endWorkerChange();
    // Where new-cookie notices go; none shows none.
    void setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

    // The source list and the selection.
    const SourceListItem& sourceList() const { return root_; }
    void reloadSidebarSection(unsigned sections);
    // Selects the node with this identifier and title (a browser's node has
    // its name as both). False when the selection changes nothing.
    bool selectSource(const std::string& identifier, const std::string& title);
    const std::string& selectedIdentifier() const { return selectedID_; }
    const std::string& selectedTitle() const { return selectedTitle_; }
    const std::string& statusLine() const { return statusLine_; }
    const std::string& headerText() const { return headerText_; }
    // What the browsers' stores could not give since the last load (a store
    // that did not open, cookies that could not be decrypted), one line
    // each: the table lacks those cookies. Empty when every store was read.
    std::vector<std::string> storeWarnings() const;
    const ActionButton& actionButton() const { return actionButton_; }
    bool inTrashView() const { return selectedID_ == kTrashID; }
    bool doubleClickOpensInspector() const { return !inTrashView(); }

    // The table's rows: the listed groups, or the trash's contents in the
    // trash view.
    std::vector<DACookieBrowser::Group> rows() const;
    // The row of a domain as it is now; null when the view does not list it.
    DACookieBrowser::Group rowWithDomain(const std::string& domain) const;
    // The list status of a row's domain (1 keeplist, -1 blacklist, 0 none),
    // from the snapshot taken at the last change.
    int listStatus(const DASourceTabItem& group) const;
    bool shouldKeep(const DASourceTabItem& group) const;
    // Whether the keep check box of a row can be changed.
    bool keepEditable(const DASourceTabItem& group) const;

    // The table's selection; selecting rows clears their unread marks.
    void setSelection(std::vector<DACookieBrowser::Group> selection);
    const std::vector<DACookieBrowser::Group>& selection() const { return selection_; }

    // Search, as the search field reports it.
    void searchFieldDidUpdateWithTerm(const std::string& term, const std::vector<int>& options) override;
    void endSearchOperation() override;

    // Sorting by a column header; a second click on the ascending column
    // sorts descending. False for a column that does not sort.
    bool sortByColumn(const std::string& column);
    const SortIndicator& sortIndicator() const { return sortIndicator_; }

    // The keep check box of the selected rows: ticked keeplists, cleared
    // blacklists.
    void setShouldKeep(bool keep);
    void addSelectionToList(int listStatus);

    // Smart rules and saved searches from the sidebar.
    void createSmartRule();
    // The rule editor may close only once its rule has a name of its own.
    static bool ruleEditorMayClose(const std::string& name);
    // Stores a rule made in the editor in place of the untitled node.
    bool saveSmartRule(DASmartCleaningRule rule);
    // The stored rule of this name, for the editor.
    std::optional<DASmartCleaningRule> smartRuleNamed(const std::string& name) const;
    // Puts the edited rule in the place of the stored one named `oldName`,
    // in one transaction; false (nothing changed) when the new name is not
    // allowed or is another rule's, or the store refuses.
    bool replaceSmartRule(const std::string& oldName, DASmartCleaningRule rule);
    // Removes the smart rule or saved search of the selected node, or of the
    // node given (a context menu acts on the node it was opened on).
    bool removeSelectedSource() { return removeSource(selectedID_, selectedTitle_); }
    bool removeSource(const std::string& identifier, const std::string& title);
    bool renameSource(const std::string& identifier, const std::string& oldTitle,
                      const std::string& newTitle);
    // Gives every listed group the last rule in store order that matches it.
    void reloadSmartRules();

    // Trash.
    // Trashes the selected groups (asking about logins and protected ones);
    // answers how many went.
    std::size_t trashSelection();
    bool restoreFromTrash(const std::string& domain);
    std::size_t emptyTrash();
    // Kept up to date by the screen's own changes (no store read).
    std::size_t trashCount() const { return menuState_.trashCount; }

    // Copying the selection into another browser's store.
    struct CopyTarget {
        long browserID = 0;
        std::string name;
    };
    // The browsers whose stores a copy can go into (found when the screen loads).
    const std::vector<CopyTarget>& copyTargets() const { return copyTargets_; }
    // The browser whose view is listed, if one is.
    std::optional<long> shownBrowserID() const;
    // Copies the selected groups' cookies (of the browser shown, else of
    // every other browser) into the browser's store, as one undo step, and
    // says what happened.
    DACookieCopy::Result copySelectionToBrowser(long browserID);

    // Selects the other listed groups whose cookies are named alike; false
    // (said) when there are none.
    bool findSimilar();
    std::size_t visitSelection() const;
    std::size_t scanLoginCookies();
    void markAllAsRead();

    // Browser user profiles, from the browser node's menu.
    struct Profile {
        std::string folder;
        std::string displayName;
        bool active = false;
    };
    std::vector<Profile> profilesOfBrowser(const std::string& browserName) const;
    // Makes the profile active and asks for a relaunch; answers true when the
    // user chose to relaunch.
    bool chooseProfile(const std::string& browserName, const std::string& folder);
    // The profile folders to show in the file manager.
    std::vector<std::filesystem::path> profileFolders(const std::string& browserName) const;

    // New cookies.
    // The stores report new cookies: the refresh button's state, and the
    // notice of the cookies not announced since the last refresh (a store
    // written again reports the same new cookies again). Taken in by the
    // next refresh.
    void cookiesDidChange(const std::vector<cookies::DAHTTPCookie>& cookies);
    bool newCookiesAvailable() const { return newCookiesAvailable_; }
    const std::string& refreshToolTip() const { return refreshToolTip_; }
    // Takes in the new cookies; false when refused (busy).
    bool refresh();
    // Cookies an edit, a limit or a new cookie changed in their stores (after
    // the change): their groups take them, and the undo item follows.
    void cookiesRewritten(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Edits or adds cookies in their stores as one undo step (off the main
    // queue), says what failed, and shows the changed cookies.
    DACookieRewrite::Result rewriteCookies(const std::vector<DACookieRewrite::Change>& changes);

    // The reactions of the screen to a changed preference ("values.<key>"),
    // on the main queue: the screen observes the preferences from loading on.
    void preferenceChanged(const std::string& keyPath);
    // The keeplist or blacklist changed (here or in another process): the
    // marks, keep boxes and badges follow.
    void listsChanged();
    // The program's store was written (by this process or another): the
    // lists, the undo record and the trash are read again.
    void programStoreChanged();

    // One-click cleaning with the stage the shell shows; answers how many
    // cookies left the stores.
    std::size_t clean();

    // Undo of the last cleaning or trashing; the state is read when the
    // screen loads and after each change it makes.
    bool canUndo() const { return menuState_.canUndo; }
    const std::string& undoTitle() const { return menuState_.undoTitle; }
    bool undo();
    // Reads the undo record and the trash again (for changes made by another process).
    void refreshMenuState();

    DACookieBrowser& browser() const { return browser_; }

  private:
    struct MenuState {
        bool canUndo = false;
        std::string undoTitle;
        std::size_t trashCount = 0;
        bool operator==(const MenuState&) const = default;
    };
    // Hands the gathered change to the observer.
    void announce();
    // Runs on the main queue while the screen exists.
    void onMainQueue(std::function<void()> work);
    void observeChanges();
    void showListedFor(const std::string& identifier, const std::string& title);
    void refreshListStatuses();
    void rebuildBrowserNodes();
    void rebuildSmartRuleNodes();
    void rebuildSavedSearchNodes();
    void rebuildTrashNode();
    void findCopyTargets();
    // Says how a copy went.
    void tellCopyResult(const DACookieCopy::Result& result, const std::string& target) const;
    SourceListItem* section(const std::string& identifier);
    void resetHeader();
    void playSound(const std::string& name) const;
    // Says which cookies a cleaning left in the stores, by reason.
    void alertCleaningFailures(const std::vector<DACookieBrowser::Failure>& failures) const;

    DACookieBrowser& browser_;
    cookies::UserDefaults& defaults_;
    DACookieBrowserSearch search_;
    // The saved searches' badges and the rules' groups, asked only of groups that changed.
    DAPredicateMatches matches_{search_};
    DACookieBrowserTrash trash_;
    SourceListItem root_;
    std::string selectedID_;
    std::string selectedTitle_;
    std::string statusLine_;
    std::string headerText_;
    ActionButton actionButton_;
    std::vector<DACookieBrowser::Group> trashRows_;
    std::vector<CopyTarget> copyTargets_;
    std::vector<DACookieBrowser::Group> selection_;
    std::unordered_map<std::string, int> listStatuses_;
    SortIndicator sortIndicator_{"domain", true};
    bool newCookiesAvailable_ = false;
    std::string refreshToolTip_;
    std::string lastTerm_;
    std::vector<cookies::UserDefaults::Token> preferenceTokens_;
    cookies::NotificationCenter::Token listsToken_ = 0;
    cookies::NotificationCenter::Token readProblemsToken_ = 0;
    MenuState menuState_;
    // The undo record's step kinds as last read, and the record's stamp then:
    // the record (megabytes after a large change) is read again only when it changed.
    std::optional<DALastChange::Stamp> undoStamp_;
    std::vector<DALastChange::Kind> undoKinds_;
    Change pending_;
    ChangeObserver changeObserver_;
    Notifier notifier_;
    // The new cookies announced since the last refresh.
    std::unordered_set<cookies::DAHTTPCookie> announced_;
    // Work queued for the main queue checks that the screen still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool workerChanging_ = false;
    std::vector<std::function<void()>> heardWhileChanging_;
    bool loading_ = false;
};

} // namespace quillmoor
