#include "DACookieBrowserTrash.h"

#include "DASmartCleaningManager.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillmoor;
using namespace wftest;

namespace {

class DACookieBrowserTrashTest : public WorkflowTest {
  protected:
    // Three groups, the middle one holding a login cookie.
    void fillStores() {
        chrome->cookies = {stored("alpha.de", "lang"), stored("login.de", "AUTH_token", true),
                           stored("login.de", "theme"), stored("zulu.de", "theme")};
        firefox->cookies = {stored("alpha.de", "_f")};
    }

    void addKeepingRule() {
        DASmartCleaningRule rule("Keep zulu");
        rule.setPredicate("domain == \"zulu.de\"");
        rule.setKeepStatus(true);
        ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    }

    std::vector<std::string> ruleNames() {
        std::vector<std::string> result;
        for (const auto& rule : DASmartCleaningManager(store).availableRules()) {
            result.push_back(rule.name());
        }
        return result;
    }

    std::vector<std::string> trashed(DACookieBrowserTrash& trash) {
        std::vector<std::string> result;
        for (const auto& item : trash.contents()) {
            result.push_back(item.domain());
        }
        return result;
    }
};

TEST_F(DACookieBrowserTrashTest, LoginGroupIsTrashedOnlyWhenTheUserConfirms) {
    fillStores();
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    ui.answer = 0; // "Cancel"
    const auto done = trash.trashObjects(browser.groups());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->trashed, (std::vector<std::string>{"alpha.de", "zulu.de"}));

    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].message, "login.de");
    EXPECT_EQ(ui.questions[0].buttons, (std::vector<std::string>{"Cancel", "Delete Cookies"}));
    EXPECT_TRUE(ui.questions[0].showsSuppressionButton);

    EXPECT_EQ(trashed(trash), (std::vector<std::string>{"alpha.de", "zulu.de"}));
    EXPECT_EQ(chrome->contents(), (std::vector<std::string>{"login.de/AUTH_token", "login.de/theme"}));
    EXPECT_TRUE(firefox->contents().empty());
    EXPECT_EQ(domains(browser.groups()), std::vector<std::string>{"login.de"});
    EXPECT_EQ(domains(browser.listedGroups()), std::vector<std::string>{"login.de"});

    // Confirmed, it goes too.
    ui.answer = 1;
    EXPECT_EQ(trash.trashObjects(browser.groups())->trashed, std::vector<std::string>{"login.de"});
    EXPECT_TRUE(chrome->contents().empty());
}

TEST_F(DACookieBrowserTrashTest, NobodyToAnswerDeletesNothingProtected) {
    fillStores();
    addKeepingRule();
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    ASSERT_TRUE(browser.groupWithDomain("zulu.de")->smartCleaningRule().has_value());
    DACookieBrowserTrash trash(browser);
    ui.nobodyAnswers = true;
    EXPECT_EQ(trash.trashObjects(browser.groups())->trashed, std::vector<std::string>{"alpha.de"});
    EXPECT_EQ(ui.asked(), (std::vector<std::string>{"login.de", "zulu.de"}));
    EXPECT_EQ(chrome->contents(),
              (std::vector<std::string>{"login.de/AUTH_token", "login.de/theme", "zulu.de/theme"}));
    EXPECT_EQ(ruleNames(), std::vector<std::string>{"Keep zulu"});
}

TEST_F(DACookieBrowserTrashTest, KeepingRuleAsksWithThreeButtons) {
    const struct {
        const char* what;
        std::size_t answer;
        bool trashed;
        std::vector<std::string> rules;
    } cases[] = {
        {"Cancel", 0, false, {"Keep zulu"}},
        {"Delete Cookies", 1, true, {"Keep zulu"}},
        {"Delete Cookies & Rule", 2, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chrome->cookies = {stored("zulu.de", "theme")};
        while (DASmartCleaningManager(store).removeRule(DASmartCleaningRule("Keep zulu"))) {
        }
        addKeepingRule();
        ScriptedInterface scripted;
        scripted.answer = c.answer;
        DACookieBrowser browser(*filter, scripted, defaults, store);
        browser.load();
        DACookieBrowserTrash trash(browser);
        trash.emptyTrash();

        const auto done = trash.trashObjects(browser.groups());
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->trashed.size(), c.trashed ? 1u : 0u);
        ASSERT_EQ(scripted.questions.size(), 1u);
        EXPECT_EQ(scripted.questions[0].buttons,
                  (std::vector<std::string>{"Cancel", "Delete Cookies", "Delete Cookies & Rule"}));
        EXPECT_NE(scripted.questions[0].informativeText.find("\"Keep zulu\""), std::string::npos);
        EXPECT_EQ(chrome->contents().empty(), c.trashed);
        EXPECT_EQ(ruleNames(), c.rules);
    }
}

TEST_F(DACookieBrowserTrashTest, DeclinedRunningBrowserTrashesNothing) {
    fillStores();
    chrome->running = true;
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    ui.answer = 1; // "Cancel"
    EXPECT_FALSE(trash.trashObjects({browser.groupWithDomain("alpha.de")}).has_value());
    EXPECT_EQ(ui.asked(), std::vector<std::string>{"Google Chrome is running."});
    EXPECT_TRUE(trash.contents().empty());
    EXPECT_EQ(chrome->contents().size(), 4u);
    EXPECT_EQ(firefox->contents().size(), 1u);
}

TEST_F(DACookieBrowserTrashTest, RestorePutsTheCookiesBackAndEmptyingForgets) {
    fillStores();
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    ASSERT_EQ(trash.trashObjects({browser.groupWithDomain("alpha.de"), browser.groupWithDomain("zulu.de")})
                  ->trashed,
              (std::vector<std::string>{"alpha.de", "zulu.de"}));
    ASSERT_EQ(chrome->contents(), (std::vector<std::string>{"login.de/AUTH_token", "login.de/theme"}));

    EXPECT_FALSE(trash.restoreObjectFromTrash("login.de").has_value());
    const auto restored = trash.restoreObjectFromTrash("alpha.de");
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->domain, "alpha.de");
    EXPECT_EQ(restored->returned.size(), 2u);
    EXPECT_TRUE(restored->left.empty());
    // Each cookie goes back to its own browser.
    EXPECT_EQ(chrome->contents(),
              (std::vector<std::string>{"login.de/AUTH_token", "login.de/theme", "alpha.de/lang"}));
    EXPECT_EQ(firefox->contents(), std::vector<std::string>{"alpha.de/_f"});
    EXPECT_EQ(trashed(trash), std::vector<std::string>{"zulu.de"});
    // The group is back in the full list, in domain order, scanned.
    EXPECT_EQ(domains(browser.groups()), (std::vector<std::string>{"alpha.de", "login.de"}));
    ASSERT_NE(browser.groupWithDomain("alpha.de"), nullptr);
    EXPECT_TRUE(browser.groupWithDomain("alpha.de")->tracks);
    EXPECT_EQ(browser.groupWithDomain("alpha.de")->cookies().size(), 2u);

    EXPECT_EQ(trash.emptyTrash(), 1u);
    EXPECT_TRUE(trash.contents().empty());
    EXPECT_EQ(trash.emptyTrash(), 0u);
    EXPECT_FALSE(trash.restoreObjectFromTrash("zulu.de").has_value());
    EXPECT_EQ(chrome->contents().size(), 3u);
}

// A program store that cannot be written (a full or read-only data folder)
// when a put-back is done: the cookies are back in the browsers, the entry
// stays in the trash and the put-back says so; once the store can be
// written, putting back again empties the entry.
TEST_F(DACookieBrowserTrashTest, APutBackThatCannotLeaveTheTrashSaysSo) {
    fillStores();
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    ASSERT_EQ(trash.trashObjects({browser.groupWithDomain("alpha.de")})->trashed,
              std::vector<std::string>{"alpha.de"});
    const auto refuse = [&](bool on) {
        ASSERT_TRUE(store->connect()->execute(
            on ? "CREATE TRIGGER full BEFORE DELETE ON Trash BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
               : "DROP TRIGGER full"));
    };
    refuse(true);
    const auto first = trash.restoreObjectFromTrash("alpha.de");
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->trashUpdated);
    EXPECT_EQ(first->returned.size(), 2u);
    EXPECT_EQ(trashed(trash), std::vector<std::string>{"alpha.de"});
    EXPECT_EQ(firefox->contents(), std::vector<std::string>{"alpha.de/_f"});

    refuse(false);
    const auto again = trash.restoreObjectFromTrash("alpha.de");
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->trashUpdated);
    EXPECT_TRUE(trash.contents().empty());
    const auto inChrome = chrome->contents();
    EXPECT_NE(std::find(inChrome.begin(), inChrome.end(), "alpha.de/lang"), inChrome.end());
}

// A store that refuses changes: the trash holds exactly what left the
// browsers, and a put-back keeps in the trash what could not go back.
TEST_F(DACookieBrowserTrashTest, TheTrashHoldsExactlyWhatLeftTheStores) {
    fillStores();
    chrome->failing = {"theme"};
    ui.answer = 1;
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    // zulu.de's only cookie stays: it is not trashed; login.de lost one of two.
    const auto done = trash.trashObjects(browser.groups());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->trashed, (std::vector<std::string>{"alpha.de", "login.de"}));
    // The removal names the cookie that stayed, with its store's reason.
    ASSERT_EQ(done->removal.failures.size(), 2u);
    EXPECT_EQ(done->removal.failures.front().cookie.name(), "theme");
    EXPECT_FALSE(done->removal.failures.front().reason.empty());
    EXPECT_EQ(chrome->contents(), (std::vector<std::string>{"login.de/theme", "zulu.de/theme"}));
    EXPECT_EQ(trashed(trash), (std::vector<std::string>{"alpha.de", "login.de"}));
    const auto contents = trash.contents();
    ASSERT_EQ(contents.size(), 2u);
    ASSERT_EQ(contents[1].cookies().size(), 1u);
    EXPECT_EQ(contents[1].cookies().front().name(), "AUTH_token");

    // Putting back: Chrome refuses "lang"; Firefox takes "_f".
    chrome->failing = {"lang"};
    const auto partly = trash.restoreObjectFromTrash("alpha.de");
    ASSERT_TRUE(partly.has_value());
    EXPECT_EQ(partly->returned.size(), 1u);
    ASSERT_EQ(partly->left.size(), 1u);
    EXPECT_EQ(partly->left.front().cookie.name(), "lang");
    EXPECT_EQ(firefox->contents(), std::vector<std::string>{"alpha.de/_f"});
    EXPECT_EQ(trashed(trash), (std::vector<std::string>{"alpha.de", "login.de"}));
    ASSERT_EQ(trash.contents().front().cookies().size(), 1u);

    // Once the store takes it, the entry goes.
    chrome->failing.clear();
    const auto rest = trash.restoreObjectFromTrash("alpha.de");
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->returned.size(), 1u);
    EXPECT_TRUE(rest->left.empty());
    EXPECT_EQ(trashed(trash), std::vector<std::string>{"login.de"});
    EXPECT_EQ(chrome->contents(),
              (std::vector<std::string>{"login.de/theme", "zulu.de/theme", "alpha.de/lang"}));
}

// Without an undo record nothing leaves a store: the record is written first.
TEST_F(DACookieBrowserTrashTest, NothingIsRemovedWhenTheUndoRecordCannotBeWritten) {
    fillStores();
    ui.answer = 1;
    // A folder where the record goes makes every write of it fail.
    std::filesystem::create_directories(store->file().parent_path() / DALastChange::kFileName / "x");
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    const auto trashing = trash.trashObjects(browser.groups());
    ASSERT_TRUE(trashing.has_value());
    EXPECT_TRUE(trashing->removal.refused());
    EXPECT_TRUE(trashing->trashed.empty());
    EXPECT_TRUE(trash.contents().empty());
    EXPECT_EQ(chrome->contents().size(), 4u);
    EXPECT_EQ(firefox->contents().size(), 1u);

    const auto cleaning = browser.clean();
    EXPECT_EQ(cleaning.count(), 0u);
    EXPECT_TRUE(cleaning.refused());
    EXPECT_EQ(chrome->contents().size(), 4u);
    EXPECT_EQ(firefox->contents().size(), 1u);
}

} // namespace

TEST_F(DACookieBrowserTrashTest, TrashingADomainAgainKeepsEveryTrashedCookieRestorable) {
    chrome->cookies = {stored("alpha.de", "lang")};
    {
        DACookieBrowser browser(*filter, ui, defaults, store);
        browser.load();
        ASSERT_TRUE(DACookieBrowserTrash(browser).trashObjects(browser.groups()).has_value());
    }
    // The site sets another cookie, which is trashed in turn.
    chrome->cookies = {stored("alpha.de", "theme")};
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    ASSERT_TRUE(trash.trashObjects(browser.groups()).has_value());

    ASSERT_EQ(trash.contents().size(), 1u);
    EXPECT_EQ(trash.contents().front().cookies().size(), 2u);
    ASSERT_TRUE(trash.restoreObjectFromTrash("alpha.de").has_value());
    auto restored = chrome->contents();
    std::sort(restored.begin(), restored.end());
    EXPECT_EQ(restored, (std::vector<std::string>{"alpha.de/lang", "alpha.de/theme"}));
    EXPECT_TRUE(trash.contents().empty());
}
