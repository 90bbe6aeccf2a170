/*
 * Tests the preferences controller, the list panes, the default-browser chooser and the program
 * runner against the shared fixture's fake UI, defaults and store. Settings are written through
 * the controller, then read back from a fresh UserDefaults over the same file, so both the
 * in-memory value and the saved value are checked. List panes are loaded from the cookie-list
 * store, edited, and then checked both in their rows and in the store. DADefaultBrowser gets a
 * RecordingRunner that answers from a prefix table, so the commands it tries, and their order, are
 * checked without running any program. Only the last test starts real processes.
 */
#include "DAPreferencesController.h"

#include "DAAlert.h"
#include "DACookieList.h"
#include "DADefaultBrowser.h"
#include "DAFaviconManager.h"
#include "DAListPane.h"
#include "DAPreferences.h"
#include "DAProgramRunner.h"
#include "DATranslation.h"
#include "FileSystem.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quillmoor;
using namespace wftest;

namespace {

class DAPreferencesControllerTest : public WorkflowTest {
  protected:
    // Registered in the constructor body, so factory values are in place before any test body
    // reads a setting.
    DAPreferencesControllerTest() { DAPreferences::registerFactoryDefaults(defaults); }
    DAPreferencesController controller{ui, defaults};
};

// Answers from a script and records every command it is given.
class RecordingRunner : public DAProgramRunner {
  public:
    // Records the call first, so calls holds every command, matched or not. Then the first answer
    // whose prefix equals the leading arguments wins. The four-iterator std::equal also compares
    // lengths, so an argument list shorter than the prefix never matches. Example:
    // {"xdg-settings", "get"} matches {"xdg-settings", "get", "default-web-browser"}. Unmatched
    // calls get status 1 and no output.
    Result run(const std::vector<std::string>& arguments) override {
        calls.push_back(arguments);
        for (const auto& [prefix, answer] : answers) {
            if (std::equal(prefix.begin(), prefix.end(), arguments.begin(),
                           arguments.begin() +
                               static_cast<std::ptrdiff_t>(std::min(prefix.size(), arguments.size())))) {
                return answer;
            }
        }
        return {1, {}};
    }
    // Checked in order, first match wins; an empty prefix would match every call.
    std::vector<std::pair<std::vector<std::string>, Result>> answers;
    std::vector<std::vector<std::string>> calls;
};

} // namespace

TEST_F(DAPreferencesControllerTest, PanesOpenOnGeneralAndTheToolbarLeavesOutTags) {
    ASSERT_EQ(DAPreferencesController::views().size(), 7u);
    EXPECT_EQ(DAPreferencesController::views().front().identifier, "kGeneralPreferencesIdentifier");
    EXPECT_EQ(DAPreferencesController::views()[5].label, "Tags");
    // Tags is one of the panes but not a default toolbar item, and the toolbar begins with the
    // Inspector instead.
    const auto& items = DAPreferencesController::defaultToolbarItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), "kTagsPreferencesIdentifier"), 0);
    EXPECT_EQ(items.front(), "kInspectorPreferencesIdentifier");
}

TEST_F(DAPreferencesControllerTest, ABoundSettingReadsItsFactoryValueUntilChangedAndNotifiesObservers) {
    std::vector<std::string> changed;
    // The observer receives each key path prefixed with "values.", once per change, in the order
    // of the setters.
    const auto tokens = DAPreferences::registerPreferencesObserver(
        defaults, [&](const std::string& keyPath) { changed.push_back(keyPath); });
    EXPECT_TRUE(controller.boolValue("kAutoRefreshCookies"));
    // Both values come from the factory defaults, since nothing has set them yet.
    EXPECT_EQ(controller.integerValue("kAutoKeeplistVisitsFrequency"), 20);
    // The downloads task keeps what was downloaded in the last 30 days (seconds).
    EXPECT_EQ(controller.integerValue("kDeleteDownloadsByAgeInterval"), 30 * 86400);

    controller.setBoolValue("kAutoRefreshCookies", false);
    controller.setIntegerValue("kAutoKeeplistVisitsFrequency", 7);
    // Unregistered only after both setters, so both changes reach the list.
    DAPreferences::unregisterPreferencesObserver(defaults, tokens);

    EXPECT_FALSE(controller.boolValue("kAutoRefreshCookies"));
    EXPECT_EQ(controller.integerValue("kAutoKeeplistVisitsFrequency"), 7);
    EXPECT_EQ(changed, (std::vector<std::string>{"values.kAutoRefreshCookies",
                                                 "values.kAutoKeeplistVisitsFrequency"}));
    // Written to the file, for the next run and for scheduled runs.
    cookies::UserDefaults reread(defaults.file());
    // The fresh instance reads only the file, so these values are what the setters wrote to disk.
    EXPECT_FALSE(reread.boolForKey("kAutoRefreshCookies"));
    EXPECT_EQ(reread.integerForKey("kAutoKeeplistVisitsFrequency"), 7);
}

TEST_F(DAPreferencesControllerTest, ResettingWarningsForgetsOnlyRememberedAnswers) {
    EXPECT_FALSE(controller.hasRememberedAnswers());
    // Stores remembered answers under two alert keys. An ordinary setting is changed as well, so
    // the reset can be shown to leave it alone.
    DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn, "kShowMaintainAlert");
    DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn + 1, "kAlertRemoveBlacklistDomain");
    controller.setBoolValue("kPlayNotificationSounds", false);
    EXPECT_TRUE(controller.hasRememberedAnswers());

    controller.resetWarnings();

    EXPECT_FALSE(controller.hasRememberedAnswers());
    EXPECT_TRUE(defaults.objectForKey("kShowMaintainAlert").isNone());
    // The ordinary preference survives the reset; only the remembered alert answers are cleared.
    EXPECT_FALSE(controller.boolValue("kPlayNotificationSounds"));
    // The question asks again.
    DAAlert alert(ui, defaults);
    alert.messageText = "Run?";
    alert.buttons = {"Run Tasks", "Cancel"};
    alert.suppressionButtonPreferenceKey = "kShowMaintainAlert";
    // ui.answer is the index of the button the fake user picks: 1 is "Cancel", the second button,
    // so runModal returns kFirstButtonReturn + 1.
    ui.answer = 1;
    EXPECT_EQ(alert.runModal(), DAAlert::kFirstButtonReturn + 1);
    // The question is shown again, which proves the remembered answer for kShowMaintainAlert is
    // gone.
    EXPECT_EQ(ui.asked(), std::vector<std::string>{"Run?"});
}

TEST_F(DAPreferencesControllerTest, TagColoursHaveTheirTitlesInOrder) {
    std::vector<std::string> titles;
    // Titles are collected in the order tagColors() gives them, so the check covers order as well
    // as names.
    for (const auto& color : DAPreferencesController::tagColors()) {
        titles.push_back(color.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray",
                                                "Other"}));
}

TEST_F(DAPreferencesControllerTest, ADefinitionsFileIsInstalledOrCalledInvalid) {
    const auto file = home.path() / "update.dat";
    // The temporary ofstream writes the bytes and closes at the end of this statement, before any
    // case reads the file.
    std::ofstream(file) << "payload";
    std::vector<std::uint8_t> received;
    const struct {
        const char* name;
        std::filesystem::path file;
        bool accepted;
        bool installed;
    } cases[] = {
        {"accepted", file, true, true},
        {"refused by the filter", file, false, false},
        {"missing file", home.path() / "missing.dat", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        // Cleared for each case, so a payload or message left by an earlier case can't satisfy a
        // later one.
        received.clear();
        // The filter sees the file's bytes, and its answer decides whether the install goes ahead.
        const bool installed =
            controller.installDefinitions(c.file, [&](const std::vector<std::uint8_t>& payload) {
                received = payload;
                return c.accepted;
            });
        EXPECT_EQ(installed, c.installed);
        if (c.installed) {
            // The filter received the file's exact contents.
            EXPECT_EQ(std::string(received.begin(), received.end()), "payload");
            EXPECT_TRUE(ui.messages.empty());
        } else {
            // "this Mac" or "this computer", as the layout words it.
            EXPECT_EQ(ui.messages,
                      std::vector<std::string>{
                          tr("This definitions update is invalid and cannot be installed on this Mac.")});
        }
    }
}

TEST_F(DAPreferencesControllerTest, ListPaneAddsTypedDomainsAndRemovesAfterConfirmation) {
    (void)DACookieList(store).insertURLIntoList("zeta.example", DACookieList::kKeeplist);
    (void)DACookieList(store).insertURLIntoList("blocked.example", DACookieList::kBlacklist);
    // A Keeplist pane: blocked.example is on the Blacklist, so it is not among the rows.
    DAListPane pane(ui, defaults, store, DACookieList::kKeeplist);
    pane.load();
    ASSERT_EQ(pane.rows().size(), 1u);

    // Pieces without a host are skipped; "www." and spaces go; the blacklisted one moves over.
    EXPECT_EQ(pane.add(" www.alpha.example, ,blocked.example,alpha.example"),
              (std::vector<std::string>{"alpha.example", "blocked.example"}));
    // The repeated "alpha.example" adds nothing more. Rows are sorted by domain, so the new pair
    // comes before zeta.example.
    std::vector<std::string> shown;
    for (const auto& row : pane.rows()) {
        shown.push_back(row.URL);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha.example", "blocked.example", "zeta.example"}));
    EXPECT_EQ(DACookieList(store).statusForURL("blocked.example"), DACookieList::kKeeplist);
    // Empty input adds nothing.
    EXPECT_TRUE(pane.add("").empty());

    ui.answer = 1; // Cancel
    // Row 0 is alpha.example, the first in sorted order; cancelling leaves it listed.
    EXPECT_FALSE(pane.remove(0));
    EXPECT_EQ(DACookieList(store).statusForURL("alpha.example"), DACookieList::kKeeplist);
    ASSERT_FALSE(ui.questions.empty());
    EXPECT_EQ(ui.questions.back().message, "Remove this domain from your Keeplist?");
    // The question offers to remember the answer.
    EXPECT_TRUE(ui.questions.back().showsSuppressionButton);

    ui.answer = 0;
    EXPECT_TRUE(pane.remove(0));
    EXPECT_EQ(DACookieList(store).statusForURL("alpha.example"), DACookieList::kNotListed);
    EXPECT_EQ(pane.rows().size(), 2u);
    // An index past the last row is refused.
    EXPECT_FALSE(pane.remove(5));
}

TEST_F(DAPreferencesControllerTest, ListPaneRowsCarryTheStoredSiteIcons) {
    // These bytes are stored as the icon and must come back unchanged in the row.
    const cookies::PropertyList::Data png{0x89, 'P', 'N', 'G'};
    ASSERT_TRUE(DAFaviconManager(store).storeFavicon(png, "iconic.example"));
    (void)DACookieList(store).insertURLsIntoList({"iconic.example", "plain.example"},
                                                 DACookieList::kKeeplist);
    DAListPane pane(ui, defaults, store, DACookieList::kKeeplist);
    pane.load();
    ASSERT_EQ(pane.rows().size(), 2u);
    // iconic.example sorts before plain.example, so row 0 carries the stored icon, and row 1,
    // which has none, shows the placeholder.
    EXPECT_EQ(pane.rows()[0].favicon, png);
    EXPECT_TRUE(pane.rows()[1].showsPlaceholder());
    // The icon is stored before the domain is added, and the new row, sorted first, picks it up.
    ASSERT_TRUE(DAFaviconManager(store).storeFavicon(png, "added.example"));
    (void)pane.add("added.example");
    EXPECT_EQ(pane.rows()[0].URL, "added.example");
    EXPECT_EQ(pane.rows()[0].favicon, png);
}

TEST_F(DAPreferencesControllerTest, BlacklistPaneRemembersItsOwnAnswer) {
    (void)DACookieList(store).insertURLIntoList("blocked.example", DACookieList::kBlacklist);
    // The Blacklist pane uses its own key. With an answer remembered there, removal goes ahead
    // without asking.
    DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn, "kAlertRemoveBlacklistDomain");
    DAListPane pane(ui, defaults, store, DACookieList::kBlacklist);
    pane.load();
    EXPECT_TRUE(pane.remove(0));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(DACookieList(store).statusForURL("blocked.example"), DACookieList::kNotListed);
}

TEST(DADefaultBrowserTest, FindsTheCurrentDefaultAmongTheChoices) {
    const std::vector<DADefaultBrowser::Choice> choices = {{"Chromium", 5, "chromium.desktop", {}},
                                                           {"Firefox", 2, "firefox-esr.desktop", {}}};
    const struct {
        const char* name;
        DAProgramRunner::Result settings;
        DAProgramRunner::Result mime;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"xdg-settings answers", {0, "firefox-esr.desktop\n"}, {1, ""}, 1},
        {"only xdg-mime answers", {1, ""}, {0, "chromium.desktop\n"}, 0},
        {"another browser", {0, "epiphany.desktop\n"}, {1, ""}, std::nullopt},
        {"nobody answers", {-1, ""}, {-1, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runner for each case, so answers and calls don't carry over.
        RecordingRunner runner;
        // The rows show that a successful xdg-settings answer wins, and xdg-mime is used only when
        // xdg-settings fails. The output's trailing newline still matches a choice's desktop file
        // name.
        runner.answers = {{{"xdg-settings", "get"}, c.settings}, {{"xdg-mime", "query"}, c.mime}};
        DADefaultBrowser browser(runner);
        // The result is the index into choices, or none when no desktop name matches.
        EXPECT_EQ(browser.currentChoice(choices), c.expected);
    }
}

TEST(DADefaultBrowserTest, SetsTheDefaultThroughXdgSettingsElseBothSchemes) {
    const DADefaultBrowser::Choice chromium{"Chromium", 5, "chromium.desktop", {}};
    {
        RecordingRunner runner;
        runner.answers = {{{"xdg-settings", "set"}, {0, ""}}};
        DADefaultBrowser browser(runner);
        EXPECT_TRUE(browser.setDefault(chromium));
        // Success from xdg-settings ends the work: no xdg-mime call follows.
        EXPECT_EQ(runner.calls, (std::vector<std::vector<std::string>>{
                                    {"xdg-settings", "set", "default-web-browser", "chromium.desktop"}}));
    }
    {
        RecordingRunner runner;
        runner.answers = {{{"xdg-settings", "set"}, {3, ""}}, {{"xdg-mime", "default"}, {0, ""}}};
        DADefaultBrowser browser(runner);
        EXPECT_TRUE(browser.setDefault(chromium));
        // After xdg-settings fails with status 3, xdg-mime sets the http scheme and then the https
        // scheme, and both succeed.
        EXPECT_EQ(runner.calls, (std::vector<std::vector<std::string>>{
                                    {"xdg-settings", "set", "default-web-browser", "chromium.desktop"},
                                    {"xdg-mime", "default", "chromium.desktop", "x-scheme-handler/http"},
                                    {"xdg-mime", "default", "chromium.desktop", "x-scheme-handler/https"}}));
    }
    {
        RecordingRunner runner; // everything fails
        DADefaultBrowser browser(runner);
        // The runner has no answers, so every call returns 1 and no route succeeds.
        EXPECT_FALSE(browser.setDefault(chromium));
    }
    {
        // A name that could be read as an option never reaches a program.
        RecordingRunner runner;
        DADefaultBrowser browser(runner);
        EXPECT_FALSE(browser.setDefault({"Odd", 5, "--help.desktop", {}}));
        // A name containing ".." is refused the same way, and calls stays empty.
        EXPECT_FALSE(browser.setDefault({"Odd", 5, "../x.desktop", {}}));
        EXPECT_TRUE(runner.calls.empty());
    }
}

TEST(DAProgramRunnerTest, RunsWithoutAShellAndCapturesOutput) {
    DAProgramRunner runner;
    // The arguments go straight to echo, which joins them with a space.
    const auto echoed = runner.run({"echo", "a;b", "$HOME"});
    EXPECT_EQ(echoed.status, 0);
    // Shell characters reach the program as they are.
    EXPECT_EQ(echoed.output, "a;b $HOME\n");
    // The program's own exit status is passed through.
    EXPECT_EQ(runner.run({"false"}).status, 1);
    // -1 marks a program that could not be started, and also an empty argument list.
    EXPECT_EQ(runner.run({"quillmoor-no-such-program"}).status, -1);
    EXPECT_EQ(runner.run({}).status, -1);
}
