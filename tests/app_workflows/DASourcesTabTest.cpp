/*
 * Workflow tests of DASourcesTab, the screen that lists a DACookieBrowser's domain groups beside a
 * sidebar. The sidebar has sections for browsers, smart cleaning rules, saved searches and trash.
 * The fixture fills the Chrome and Firefox stores. load() builds and loads a browser and only then
 * makes the tab on it, so tests can first put rules or searches into the store. Tests act as a
 * user would and check rows, badges, header texts, list status and store contents. Some posted
 * work runs only when the shared MainQueue is drained.
 */
#include "DASourcesTab.h"

#include "DAAppDelegate.h"
#include "DACookieList.h"
#include "DACookieStoreReadProblem.h"
#include "DALastChange.h"
#include "DASavedSearchesManager.h"
#include "DASmartCleaningManager.h"
#include "MainQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;

namespace {

class DASourcesTabTest : public WorkflowTest {
  protected:
    DASourcesTabTest() {
        // Makes the test thread the main queue's own, so drain() in the tests runs work posted to
        // it here.
        cookies::MainQueue::shared().adoptCurrentThread();
        // alpha tracks (in both browsers), beta and gamma are harmless.
        chrome->cookies = {stored("alpha.de", "_ga"), stored("beta.de", "lang"), stored("gamma.de", "theme")};
        firefox->cookies = {stored("alpha.de", "_f"), stored("gamma.de", "lang")};
    }

    void load() {
        // The browser is loaded before the tab is made on it. Calling load() again replaces both,
        // which the undo and warning tests use as a later run.
        browser = std::make_unique<DACookieBrowser>(*filter, ui, defaults, store);
        browser->load();
        tab = std::make_unique<DASourcesTab>(*browser);
        tab->loadController();
    }

    // Throws rather than failing softly, so a missing section ends the test at once.
    const SourceListItem& section(const std::string& identifier) {
        for (const auto& child : tab->sourceList().children()) {
            if (child.identifier == identifier) {
                return child;
            }
        }
        throw std::runtime_error("no section " + identifier);
    }

    std::vector<std::string> titles(const std::string& identifier) {
        std::vector<std::string> result;
        for (const auto& child : section(identifier).children()) {
            // Each entry reads "title:badge", for example "Trash:0". The expected strings give
            // rule entries -1.
            result.push_back(child.title + ":" + std::to_string(child.badgeValue));
        }
        return result;
    }

    // Picks groups by domain from the rows currently shown. A domain outside the current view is
    // silently left out of the selection.
    void select(const std::vector<std::string>& wanted) {
        std::vector<DACookieBrowser::Group> groups;
        for (const auto& group : tab->rows()) {
            if (std::find(wanted.begin(), wanted.end(), group->domain()) != wanted.end()) {
                groups.push_back(group);
            }
        }
        tab->setSelection(groups);
    }

    // Writes the rule straight into the store, not through the tab; the tests call it before
    // load().
    void addRule(const std::string& name, const std::string& predicate, bool keep) {
        DASmartCleaningRule rule(name);
        rule.setPredicate(predicate);
        rule.setKeepStatus(keep);
        ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    }

    std::unique_ptr<DACookieBrowser> browser;
    std::unique_ptr<DASourcesTab> tab;
};

TEST_F(DASourcesTabTest, SourceListHasItsSectionsBadgesAndSelectsAllBrowsers) {
    DASavedSearchesManager(store).addSearch(DASavedSearch("Gammas", "domain CONTAINS \"gamma\""));
    load();
    std::vector<std::string> sections;
    for (const auto& child : tab->sourceList().children()) {
        sections.push_back(child.identifier);
    }
    // The section order is fixed, with a spacer first.
    EXPECT_EQ(sections, (std::vector<std::string>{"spacer", "web-browsers", "smart-cleaning",
                                                  "saved-cookie-searches", "other"}));
    // Only alpha is not kept: it tracks, in both browsers; the browsers keep their filter order.
    EXPECT_EQ(titles("web-browsers"),
              (std::vector<std::string>{"All Web Browsers:1", "Google Chrome:1", "Mozilla Firefox:1"}));
    // The saved search's badge counts the groups it matches, here gamma.de alone.
    EXPECT_EQ(titles("saved-cookie-searches"), std::vector<std::string>{"Gammas:1"});
    EXPECT_EQ(titles("other"), std::vector<std::string>{"Trash:0"});
    // The tab's own badge is the one domain to clean, alpha.de.
    EXPECT_EQ(tab->badgeValue(), 1);
    // With no choice made, All Web Browsers is selected and shows all three domains.
    EXPECT_EQ(tab->selectedIdentifier(), "all-web-browsers");
    EXPECT_EQ(tab->statusLine(), "Quillmoor - All Web Browsers");
    EXPECT_EQ(tab->rows().size(), 3u);
    EXPECT_EQ(tab->actionButton().title, "Clean Cookies");
}

TEST_F(DASourcesTabTest, ViewsChangeTheListedGroupsAndTheHeader) {
    DASavedSearchesManager(store).addSearch(DASavedSearch("Gammas", "domain CONTAINS \"gamma\""));
    load();
    // A browser view shows only that browser's domains: Firefox has alpha.de and gamma.de.
    ASSERT_TRUE(tab->selectSource("Mozilla Firefox", "Mozilla Firefox"));
    EXPECT_EQ(domains(tab->rows()), (std::vector<std::string>{"alpha.de", "gamma.de"}));

    // Saved searches share the "search-object" identifier and are told apart by their title.
    ASSERT_TRUE(tab->selectSource("search-object", "Gammas"));
    EXPECT_EQ(domains(tab->rows()), std::vector<std::string>{"gamma.de"});
    EXPECT_EQ(tab->statusLine(), "Quillmoor - Saved Cookie Search (Gammas)");

    // Headers and named rules cannot be selected.
    EXPECT_FALSE(tab->selectSource("smart-cleaning", "SMART CLEANING"));
    EXPECT_EQ(tab->selectedIdentifier(), "search-object");

    ASSERT_TRUE(tab->selectSource("all-web-browsers", "All Web Browsers"));
    // beta.de is trashed from the all-browsers view and then listed in the Trash view. There the
    // action button becomes an enabled Empty Trash, and a double click no longer opens the
    // inspector.
    select({"beta.de"});
    ASSERT_EQ(tab->trashSelection(), 1u);
    ASSERT_TRUE(tab->selectSource("trash", "Trash"));
    EXPECT_EQ(domains(tab->rows()), std::vector<std::string>{"beta.de"});
    EXPECT_EQ(tab->actionButton().title, "Empty Trash");
    EXPECT_TRUE(tab->actionButton().enabled);
    EXPECT_NE(tab->headerText().find("The following cookies are currently in the trash:"), std::string::npos);
    EXPECT_FALSE(tab->doubleClickOpensInspector());
    EXPECT_EQ(titles("other"), std::vector<std::string>{"Trash:1"});

    // Emptying removes the one trashed group, leaves the view empty and disables the button.
    EXPECT_EQ(tab->emptyTrash(), 1u);
    EXPECT_FALSE(tab->actionButton().enabled);
    EXPECT_TRUE(tab->rows().empty());
}

TEST_F(DASourcesTabTest, KeepCheckBoxKeeplistsWhenTickedAndBlacklistsWhenCleared) {
    load();
    select({"alpha.de"});
    // Ticking keep puts alpha.de on the keeplist, so nothing is left to clean and the badge drops
    // from 1 to 0.
    tab->setShouldKeep(true);
    EXPECT_EQ(DACookieList(store).statusForURL("alpha.de"), DACookieList::kKeeplist);
    EXPECT_TRUE(tab->shouldKeep(*browser->groupWithDomain("alpha.de")));
    EXPECT_EQ(tab->badgeValue(), 0);

    // Clearing the box of a keeplisted domain blacklists it.
    tab->setShouldKeep(false);
    EXPECT_EQ(DACookieList(store).statusForURL("alpha.de"), DACookieList::kBlacklist);
    EXPECT_EQ(tab->listStatus(*browser->groupWithDomain("alpha.de")), DACookieList::kBlacklist);
    // Blacklisted, alpha.de counts as to clean again.
    EXPECT_EQ(tab->badgeValue(), 1);
}

TEST_F(DASourcesTabTest, TheLastMatchingRuleInStoreOrderWins) {
    // Store order is by name: "A rule" before "B rule"; both match gamma.
    addRule("B rule", "domain CONTAINS \"gamma\"", false);
    addRule("A rule", "domain ENDSWITH \".de\"", true);
    load();
    // Both rules match gamma.de, and the later one in name order, "B rule", is assigned. beta.de
    // only ends in ".de", so it gets "A rule".
    const auto gamma = browser->groupWithDomain("gamma.de");
    ASSERT_TRUE(gamma->smartCleaningRule().has_value());
    EXPECT_EQ(gamma->smartCleaningRule()->name(), "B rule");
    EXPECT_EQ(browser->groupWithDomain("beta.de")->smartCleaningRule()->name(), "A rule");
    // A group under a rule has its keep box locked.
    EXPECT_FALSE(tab->keepEditable(*gamma));
    EXPECT_EQ(titles("smart-cleaning"), (std::vector<std::string>{"A rule:-1", "B rule:-1"}));

    // A group with a rule is not put on a list by hand.
    select({"gamma.de"});
    EXPECT_FALSE(tab->validateMenuItem("addDomainToKeeplist:"));
    // The call is ignored for such a group, so gamma.de stays unlisted.
    tab->setShouldKeep(true);
    EXPECT_EQ(DACookieList(store).statusForURL("gamma.de"), DACookieList::kNotListed);
}

TEST_F(DASourcesTabTest, SmartRulesAreCreatedRenamedAndRemovedFromTheSidebar) {
    load();
    // The second call adds no second untitled entry.
    tab->createSmartRule();
    tab->createSmartRule();
    EXPECT_EQ(titles("smart-cleaning"), std::vector<std::string>{"Untitled Smart Rule:-1"});
    // The editor may not close under the untitled name or an empty one, and saving under the
    // untitled name fails.
    EXPECT_FALSE(DASourcesTab::ruleEditorMayClose("Untitled Smart Rule"));
    EXPECT_FALSE(DASourcesTab::ruleEditorMayClose(""));
    EXPECT_FALSE(tab->saveSmartRule(DASmartCleaningRule("Untitled Smart Rule")));

    DASmartCleaningRule rule("Betas");
    rule.setPredicate("domain == \"beta.de\"");
    // Saving re-evaluates the groups. beta.de gets the rule, which cleans, so the badge grows from
    // 1 to 2.
    ASSERT_TRUE(tab->saveSmartRule(rule));
    EXPECT_EQ(titles("smart-cleaning"), std::vector<std::string>{"Betas:-1"});
    EXPECT_EQ(browser->groupWithDomain("beta.de")->smartCleaningRule()->name(), "Betas");
    // The new rule cleans beta: one more domain to clean.
    EXPECT_EQ(tab->badgeValue(), 2);

    EXPECT_TRUE(tab->renameSource("smart-cleaning-rule", "Betas", "Beta sites"));
    EXPECT_EQ(titles("smart-cleaning"), std::vector<std::string>{"Beta sites:-1"});
    {
        // Renaming an unknown rule fails and logs an error line naming it.
        qmtest::LogCapture log;
        EXPECT_FALSE(tab->renameSource("smart-cleaning-rule", "No such rule", "Other"));
        EXPECT_TRUE(log.contains("[ERROR] Failed to rename \"No such rule\". Error: "));
    }
    // Removing the rule also takes it off beta.de's group.
    EXPECT_TRUE(tab->removeSource("smart-cleaning-rule", "Beta sites"));
    EXPECT_TRUE(titles("smart-cleaning").empty());
    EXPECT_FALSE(browser->groupWithDomain("beta.de")->smartCleaningRule().has_value());
}

TEST_F(DASourcesTabTest, AnEditedRuleTakesTheStoredOnesPlaceOnlyUnderAFreeName) {
    load();
    DASmartCleaningRule betas("Betas");
    betas.setPredicate("domain == \"beta.de\"");
    ASSERT_TRUE(tab->saveSmartRule(betas));
    DASmartCleaningRule others("Others");
    others.setPredicate("domain == \"alpha.de\"");
    ASSERT_TRUE(tab->saveSmartRule(others));

    // A copy of the stored rule is renamed and given a new predicate. replaceSmartRule swaps it in
    // under the old name, then re-evaluates the groups, so beta.de loses its rule and gamma.de
    // gains one.
    auto edited = *tab->smartRuleNamed("Betas");
    edited.setName("Gammas");
    edited.setPredicate("domain == \"gamma.de\"");
    ASSERT_TRUE(tab->replaceSmartRule("Betas", edited));
    EXPECT_EQ(titles("smart-cleaning"), (std::vector<std::string>{"Gammas:-1", "Others:-1"}));
    EXPECT_FALSE(tab->smartRuleNamed("Betas"));
    EXPECT_FALSE(browser->groupWithDomain("beta.de")->smartCleaningRule().has_value());
    EXPECT_EQ(browser->groupWithDomain("gamma.de")->smartCleaningRule()->name(), "Gammas");

    // Another rule's name, or the untitled one, changes nothing.
    auto clash = edited;
    clash.setName("Others");
    // Taking "Others", or the untitled name, is refused. Both stored rules and Others' predicate
    // stay as they were.
    EXPECT_FALSE(tab->replaceSmartRule("Gammas", clash));
    clash.setName("Untitled Smart Rule");
    EXPECT_FALSE(tab->replaceSmartRule("Gammas", clash));
    EXPECT_EQ(titles("smart-cleaning"), (std::vector<std::string>{"Gammas:-1", "Others:-1"}));
    EXPECT_EQ(tab->smartRuleNamed("Others")->predicate(), "domain == \"alpha.de\"");
}

TEST_F(DASourcesTabTest, SearchesListAllBrowsersAndAreSaved) {
    load();
    ASSERT_TRUE(tab->selectSource("Google Chrome", "Google Chrome"));
    // Searching domains for "amm" leaves gamma.de. Ending the search saves it with the term as its
    // name and a badge of 1.
    tab->searchFieldDidUpdateWithTerm("amm", {DACookieBrowserSearch::kDomain});
    EXPECT_EQ(domains(tab->rows()), std::vector<std::string>{"gamma.de"});
    tab->endSearchOperation();
    EXPECT_EQ(titles("saved-cookie-searches"), std::vector<std::string>{"amm:1"});

    // A term holding a quote is matched literally.
    tab->searchFieldDidUpdateWithTerm("a\"b", {DACookieBrowserSearch::kDomain});
    EXPECT_TRUE(tab->rows().empty());

    // No criterion: the alert, nothing changes.
    tab->searchFieldDidUpdateWithTerm("beta", {});
    EXPECT_EQ(ui.messages.back(), "Please choose at least one criterion to use for your search.");

    // An empty term drops the filter, and all three groups show again.
    tab->searchFieldDidUpdateWithTerm("", {DACookieBrowserSearch::kDomain});
    EXPECT_EQ(tab->rows().size(), 3u);
}

TEST_F(DASourcesTabTest, SortingTwiceByAColumnSortsDescending) {
    load();
    // Rows start sorted by the domain column.
    EXPECT_EQ(tab->sortIndicator().column, "domain");
    // alpha.de is the only tracking domain. It sorts last on the first click and first once the
    // second click reverses the order.
    ASSERT_TRUE(tab->sortByColumn("tracks"));
    EXPECT_EQ(domains(tab->rows()).back(), "alpha.de");
    ASSERT_TRUE(tab->sortByColumn("tracks"));
    EXPECT_FALSE(tab->sortIndicator().ascending);
    EXPECT_EQ(domains(tab->rows()).front(), "alpha.de");
    // The favicon column cannot be sorted.
    EXPECT_FALSE(tab->sortByColumn("favicon"));

    // Sorting one browser's view keeps that view: cleaning there removes only its cookies.
    ASSERT_TRUE(tab->selectSource("Google Chrome", "Google Chrome"));
    ASSERT_TRUE(tab->sortByColumn("domain"));
    // Cleaning in Chrome's sorted view removes only alpha.de's Chrome cookie; Firefox keeps both
    // of its cookies.
    EXPECT_EQ(tab->clean(), 1u);
    EXPECT_EQ(firefox->contents(), (std::vector<std::string>{"alpha.de/_f", "gamma.de/lang"}));
}

TEST_F(DASourcesTabTest, MenuItemsAreEnabledAsTheSelectionAllows) {
    load();
    // validateMenuItem takes the action selector as a string.
    const auto enabled = [&](const char* action) { return tab->validateMenuItem(action); };
    EXPECT_TRUE(enabled("clean:"));
    EXPECT_FALSE(enabled("trashObject:"));
    EXPECT_FALSE(enabled("inspectDomain:"));
    EXPECT_FALSE(enabled("remove:"));
    EXPECT_FALSE(enabled("emptyTrash:"));
    EXPECT_FALSE(enabled("undo:"));
    EXPECT_FALSE(enabled("saveSearch:")); // not the screen's
    // With two groups selected, trashing and visiting turn on, while inspecting and finding
    // similar stay off.
    select({"alpha.de", "beta.de"});
    EXPECT_TRUE(enabled("trashObject:"));
    EXPECT_TRUE(enabled("visitDomain:"));
    EXPECT_FALSE(enabled("inspectDomain:"));
    EXPECT_FALSE(enabled("findSimilar:"));
    // The clean item's label gains a trailing " ...".
    EXPECT_EQ(tab->replacementLabelForMenuItem("clean:"), "Clean Cookies ...");
}

TEST_F(DASourcesTabTest, UndoPutsBackTheLastCleaningAcrossRuns) {
    load();
    // Cleaning takes alpha.de's cookie out of both browsers, two cookies in all.
    EXPECT_EQ(tab->clean(), 2u);
    EXPECT_EQ(chrome->contents(), (std::vector<std::string>{"beta.de/lang", "gamma.de/theme"}));
    EXPECT_TRUE(tab->canUndo());
    EXPECT_EQ(tab->undoTitle(), "Undo Cleaning");

    // A later run undoes it from the record in the data folder.
    tab.reset();
    load();
    ASSERT_TRUE(tab->canUndo());
    ASSERT_TRUE(tab->undo());
    // Undo appends each cookie back at the end of its store and rebuilds alpha.de's group;
    // afterwards nothing is left to undo.
    EXPECT_EQ(chrome->contents(),
              (std::vector<std::string>{"beta.de/lang", "gamma.de/theme", "alpha.de/_ga"}));
    EXPECT_EQ(firefox->contents(), (std::vector<std::string>{"gamma.de/lang", "alpha.de/_f"}));
    EXPECT_NE(browser->groupWithDomain("alpha.de"), nullptr);
    EXPECT_FALSE(tab->canUndo());
}

// Loading and cleaning end with their sounds when the user wants sounds, and
// cookies a cleaning could not remove are said with their reasons.
TEST_F(DASourcesTabTest, ACleaningSaysWhatItLeftAndLoadingAndCleaningSoundTheirEnd) {
    (void)defaults.setObject("kPlayNotificationSounds", true);
    // Firefox refuses to delete "_f", so of alpha.de's two cookies only Chrome's goes and clean()
    // returns 1.
    firefox->failing = {"_f"};
    load();
    // The events are recorded in order, and the loading sound is the last one.
    EXPECT_NE(std::find(ui.events.begin(), ui.events.end(), "progress Creating Objects"), ui.events.end());
    EXPECT_EQ(ui.events.back(), "sound Loading_Completed");
    EXPECT_NE(tab->headerText().find("The following cookies currently exist on your"), std::string::npos);

    EXPECT_EQ(tab->clean(), 1u);
    EXPECT_NE(std::find(ui.events.begin(), ui.events.end(), "sound Cleaning_Completed"), ui.events.end());
    // The reason for the failure becomes the alert's informative text.
    EXPECT_EQ(ui.messages.back(), "1 cookies could not be removed; they are still in your browsers.");
    EXPECT_EQ(ui.informativeTexts.back(), "database is locked (1)");

    // Without sounds, nothing plays.
    (void)defaults.setObject("kPlayNotificationSounds", false);
    // Events are cleared and the tab rebuilt, so only the new load's events are counted.
    ui.events.clear();
    tab.reset();
    load();
    EXPECT_EQ(std::count_if(ui.events.begin(), ui.events.end(),
                            [](const std::string& event) { return event.starts_with("sound "); }),
              0);
}

TEST_F(DASourcesTabTest, UndoOfTrashingRestoresFromTheTrashAndKeepsWhatFailed) {
    load();
    // gamma.de has cookies in both browsers, yet trashSelection counts one group.
    select({"gamma.de"});
    ASSERT_EQ(tab->trashSelection(), 1u);
    EXPECT_EQ(tab->undoTitle(), "Undo Trashing");
    EXPECT_EQ(tab->trashCount(), 1u);
    // Undo straight after trashing takes the group back out of the trash.
    ASSERT_TRUE(tab->undo());
    EXPECT_EQ(tab->trashCount(), 0u);
    EXPECT_EQ(firefox->contents(), (std::vector<std::string>{"alpha.de/_f", "gamma.de/lang"}));

    // A cookie that cannot go back stays recorded for another try.
    select({"beta.de"});
    ASSERT_EQ(tab->trashSelection(), 1u);
    // After emptying, undo has to write the cookie back into Chrome. While Chrome refuses "lang",
    // the undo fails and stays available; once allowed, it succeeds and is used up.
    tab->emptyTrash();
    chrome->failing.insert("lang");
    EXPECT_FALSE(tab->undo());
    EXPECT_TRUE(tab->canUndo());
    chrome->failing.clear();
    EXPECT_TRUE(tab->undo());
    EXPECT_FALSE(tab->canUndo());
    EXPECT_EQ(chrome->contents().back(), "beta.de/lang");
}

TEST_F(DASourcesTabTest, NewCookiesAreAnnouncedAndTakenInByRefresh) {
    load();
    (void)defaults.setObject("kShowNotificationCenterNotifications", true);
    DAAppDelegate delegate(ui, defaults, environment);
    // The notifier sends the tab's announcements through the app delegate, which checks the
    // notification preference.
    tab->setNotifier([&](const std::string& title, const std::string& message) {
        delegate.showNotificationWithTitle(title, message);
    });
    chrome->cookies.push_back(stored("delta.de", "lang"));
    // newCookies reports delta.de, the one cookie added since the load.
    const auto appeared = filter->newCookies();
    ASSERT_EQ(appeared.size(), 1u);
    // Hearing of new cookies only sets the flag and notifies; no group is built yet.
    tab->cookiesDidChange(appeared);
    EXPECT_TRUE(tab->newCookiesAvailable());
    EXPECT_EQ(tab->refreshToolTip(), "New cookies available");
    EXPECT_EQ(ui.notifications.back(),
              "New cookies available Google Chrome has just stored 1 new cookies on your computer.");
    // Not taken in until a refresh.
    EXPECT_EQ(browser->groupWithDomain("delta.de"), nullptr);

    chrome->cookies.push_back(stored("epsilon.de", "lang"));
    // Refresh takes in the waiting cookies. A new group is unread until it is selected.
    ASSERT_TRUE(tab->refresh());
    EXPECT_FALSE(tab->newCookiesAvailable());
    ASSERT_NE(browser->groupWithDomain("epsilon.de"), nullptr);
    EXPECT_TRUE(browser->groupWithDomain("epsilon.de")->unread);
    select({"epsilon.de"});
    EXPECT_FALSE(browser->groupWithDomain("epsilon.de")->unread);
}

TEST_F(DASourcesTabTest, ABrowsersNewCookiesAreToldOnceAndOnlyWhileNotificationsAreOn) {
    load();
    (void)defaults.setObject("kShowNotificationCenterNotifications", true);
    DAAppDelegate delegate(ui, defaults, environment);
    tab->setNotifier([&](const std::string& title, const std::string& message) {
        delegate.showNotificationWithTitle(title, message);
    });
    chrome->cookies.push_back(stored("delta.de", "lang"));
    auto appeared = filter->newCookies();
    ASSERT_EQ(appeared.size(), 1u);
    // Each write of the store reports the cookies not yet taken in again.
    tab->cookiesDidChange(appeared);
    tab->cookiesDidChange(appeared);
    chrome->cookies.push_back(stored("epsilon.de", "lang"));
    chrome->cookies.push_back(stored("zeta.de", "lang"));
    auto more = filter->newCookies();
    ASSERT_EQ(more.size(), 2u);
    // delta.de is reported again ahead of the two new cookies. Only the two not yet announced are
    // told.
    more.insert(more.begin(), appeared.front());
    tab->cookiesDidChange(more);
    EXPECT_EQ(ui.notifications,
              (std::vector<std::string>{
                  "New cookies available Google Chrome has just stored 1 new cookies on your computer.",
                  "New cookies available Google Chrome has just stored 2 new cookies on your computer."}));

    // Switched off, nothing is said; the refresh button still shows them.
    (void)defaults.setObject("kShowNotificationCenterNotifications", false);
    chrome->cookies.push_back(stored("eta.de", "lang"));
    // With notifications off, the count stays at 2, yet the new-cookies flag is still set.
    tab->cookiesDidChange(filter->newCookies());
    EXPECT_EQ(ui.notifications.size(), 2u);
    EXPECT_TRUE(tab->newCookiesAvailable());
}

TEST_F(DASourcesTabTest, SavedSearchBadgesFollowChangedGroupsAndListsAcrossChanges) {
    // One search on the groups' cookies, one on the domains' list status.
    DASavedSearchesManager searches(store);
    ASSERT_TRUE(searches.addSearch(
        DASavedSearch("Langs", "count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] \"lang\")) > 0")));
    ASSERT_TRUE(searches.addSearch(DASavedSearch("Kept", "listStatus == 1")));
    load();
    // Kept matches nothing yet. Langs matches beta.de and gamma.de, whose Firefox cookie is
    // "lang".
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:0", "Langs:2"}));

    // alpha.de's group is replaced by one holding a "lang" cookie too.
    chrome->cookies.push_back(stored("alpha.de", "lang"));
    // The refreshed alpha.de group also holds "lang", so Langs rises to 3.
    ASSERT_TRUE(tab->refresh());
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:0", "Langs:3"}));
    // beta.de's group stays the same object; its list status changes.
    select({"beta.de"});
    // Keeplisting beta.de updates the Kept badge without a refresh.
    tab->addSelectionToList(DACookieList::kKeeplist);
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:1", "Langs:3"}));
    // Trashed, gamma.de leaves the lists and the counts.
    select({"gamma.de"});
    ASSERT_EQ(tab->trashSelection(), 1u);
    // The saved-search section is reloaded before reading, and gamma.de drops out of Langs.
    tab->reloadSidebarSection(DASourcesTab::kSavedSearches);
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:1", "Langs:2"}));
}

TEST(SourceListItemTest, ChildrenSortIgnoringCaseAndExpansionIsRemembered) {
    SourceListItem parent("P", "p");
    for (const auto* title : {"beta", "Alpha", "gamma"}) {
        // Titles are added out of order; the check below shows they sort ignoring case.
        parent.addChild(SourceListItem(title, "x"));
    }
    std::vector<std::string> order;
    for (const auto& child : parent.children()) {
        order.push_back(child.title);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    qmtest::TempDir home;
    cookies::UserDefaults defaults(home.path() / "prefs.plist");
    // A node with no stored state counts as expanded.
    EXPECT_TRUE(SourceListItem::expandState(defaults, "smart-cleaning"));
    SourceListItem::setExpandState(defaults, "smart-cleaning", false);
    SourceListItem::setExpandState(defaults, "saved-cookie-searches", false);
    // Setting smart-cleaning again replaces its entry, so two nodes leave two entries.
    SourceListItem::setExpandState(defaults, "smart-cleaning", true);
    EXPECT_TRUE(SourceListItem::expandState(defaults, "smart-cleaning"));
    EXPECT_FALSE(SourceListItem::expandState(defaults, "saved-cookie-searches"));
    // One entry per node.
    EXPECT_EQ(defaults.objectForKey("kExpandStates").count(), 2u);
}

TEST(DAScreenControllerTest, SharedSearchLogsAndBadgeChangesAreObserved) {
    DAScreenController screen;
    std::vector<long> seen;
    // The observer hears only changes: the repeated 3 is not reported.
    screen.setBadgeObserver([&](long value) { seen.push_back(value); });
    screen.setBadgeValue(3);
    screen.setBadgeValue(3);
    screen.setBadgeValue(0);
    EXPECT_EQ(seen, (std::vector<long>{3, 0}));
    // The base controller offers no search, enables no menu item and only logs a warning when
    // asked to search.
    EXPECT_FALSE(screen.supportsSearch());
    EXPECT_FALSE(screen.validateMenuItem("clean:"));
    qmtest::LogCapture log;
    screen.searchFieldDidUpdateWithTerm("x", {0});
    EXPECT_TRUE(
        log.contains("[WARNING] You must implement \"searchFieldDidUpdateWithTerm:searchOptions:\" in your "
                     "own DAScreenController subclass before calling this selector."));
}

} // namespace

// What the stores could not give since the load (cookies that could not be
// decrypted, a store that did not open) is shown with the table, once each.
TEST_F(DASourcesTabTest, StoreWarningsSayWhatTheStoresCouldNotGive) {
    qmtest::LogCapture log;
    // A problem reported before the load does not show, since a load starts the warnings afresh.
    cookies::DACookieStoreReadProblem::report("DAChromium", "Chromium", "a problem of an earlier load");
    load();
    EXPECT_TRUE(tab->storeWarnings().empty());

    std::vector<DASourcesTab::Change> changes;
    tab->setChangeObserver([&changes](const DASourcesTab::Change& change) { changes.push_back(change); });
    const std::string sealed =
        "Skipped 2 cookie(s) of Chromium's cookie database that could not be decrypted";
    cookies::DACookieStoreReadProblem::report("DAChromium", "Chromium", sealed);
    cookies::DACookieStoreReadProblem::report("DAChromium", "Chromium", sealed);
    cookies::MainQueue::shared().drain();
    // The two identical reports are kept once, and only after the main queue is drained. The
    // change observer then gets a change with state set.
    EXPECT_EQ(tab->storeWarnings(), (std::vector<std::string>{sealed}));
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().state) << "the screen redraws its header";
    EXPECT_TRUE(log.contains(sealed)) << "said in the log too";

    // Reloading the browser clears the warnings.
    browser->load();
    EXPECT_TRUE(tab->storeWarnings().empty()) << "a new load starts afresh";
}

TEST_F(DASourcesTabTest, ListChangesHeardWhileAWorkerChangesTheScreenWaitForIt) {
    DASavedSearchesManager searches(store);
    ASSERT_TRUE(searches.addSearch(DASavedSearch("Kept", "listStatus == 1")));
    load();
    // Draining first runs whatever the load posted before the badge is checked.
    cookies::MainQueue::shared().drain();
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:0"}));

    // The preferences' pane keeplists beta.de while a cleaning runs on a worker.
    tab->beginWorkerChange();
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("beta.de", DACookieList::kKeeplist));
    cookies::MainQueue::shared().drain();
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:0"}));
    // Once the worker is done the screen hears of it.
    tab->endWorkerChange();
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:1"}));
    // With no worker running a change is heard at once.
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("gamma.de", DACookieList::kKeeplist));
    cookies::MainQueue::shared().drain();
    EXPECT_EQ(titles("saved-cookie-searches"), (std::vector<std::string>{"Kept:2"}));
}
