/*
 * Checks how DABrowserWarnings turns lists of outdated and insecure browser installations into
 * alerts. Outdated browsers get a single critical question. Unsafe ones are raised only when the
 * insecure-browser preference is on, the window is visible and no earlier answer is remembered.
 * The fixture wires the warnings to the test interface and defaults, and records every URL it is
 * asked to open in `opened` instead of launching anything. Tests then compare that list with the
 * pages each answer should lead to.
 */
#include "DABrowserWarnings.h"

#include "DAAlert.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;

namespace {

// Builds an installation entry whose desktop file lies under /usr/share/applications, carrying the
// expected and actual versions. A critical-update URL is set only when `update` is non-empty, so
// entries built without one carry none.
cookies::DABrowserInstallationObjectPtr record(const std::string& name, const std::string& expected,
                                               const std::string& actual, const std::string& update = "") {
    auto result = std::make_shared<cookies::DABrowserInstallationObject>(
        name, std::nullopt, "/usr/share/applications/" + name + ".desktop", 1, expected, actual,
        std::nullopt);
    if (!update.empty()) {
        result->setCriticalUpdateURL(update);
    }
    return result;
}

class DABrowserWarningsTest : public WorkflowTest {
  protected:
    std::vector<std::string> opened;
    // The open callback only remembers the URL and reports success, so answering "Update" can be
    // checked without starting a browser.
    DABrowserWarnings warnings{ui, defaults, [this](const std::string& url) {
                                   opened.push_back(url);
                                   return true;
                               }};
    // Both entries have an actual version below the expected one (99.0 under 120, 80 under 90).
    // The single insecure entry has 115.1 above 100 and carries its own update page.
    DABrowserWarnings::Records outdated{record("Google Chrome", "120", "99.0"), record("Opera", "90", "80")};
    DABrowserWarnings::Records insecure{
        record("Mozilla Firefox", "100", "115.1", "https://example.org/firefox")};
};

} // namespace

// With both lists non-empty and the insecure check on, exactly one question is asked: the outdated
// one. Its text names the browsers in the order the list gives them.
TEST_F(DABrowserWarningsTest, OutdatedBrowsersComeFirstAndAlone) {
    ASSERT_TRUE(defaults.setObject(DABrowserWarnings::kCheckInsecureBrowsers, true));
    warnings.checkWebBrowserVersions(outdated, insecure, true);
    ASSERT_EQ(ui.questions.size(), 1u);
    const auto& question = ui.questions.front();
    EXPECT_EQ(question.message, "Your computer has outdated web browsers installed.");
    EXPECT_EQ(question.style, UserInterface::Style::Critical);
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Update", "Continue"}));
    EXPECT_EQ(question.informativeText,
              "Quillmoor has disabled 2 web browsers because they are outdated.\n"
              "\n→ Google Chrome needs to be of version 120 or later. You have version 99.0 installed.\n"
              "\n→ Opera needs to be of version 90 or later. You have version 80 installed.\n"
              "\nYou must update these web browsers in order to use them with Quillmoor.");
    // "Update": each browser's download page.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://repology.org/projects/?search=Google%20Chrome",
                                                "https://repology.org/projects/?search=Opera"}));
}

TEST_F(DABrowserWarningsTest, ContinueOpensNothing) {
    // Index 1 is "Continue" in the button order checked above, so nothing is opened.
    ui.answer = 1;
    warnings.checkWebBrowserVersions(outdated, {}, true);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(DABrowserWarningsTest, UnsafeBrowsersFollowThePreferenceAndTheWindow) {
    const struct {
        bool preference;
        bool visible;
        bool shown;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.preference) + std::to_string(c.visible));
        // The fixture lives through the whole loop, so questions and opened URLs are cleared for
        // each case.
        ui.questions.clear();
        opened.clear();
        ASSERT_TRUE(defaults.setObject(DABrowserWarnings::kCheckInsecureBrowsers, c.preference));
        warnings.checkWebBrowserVersions({}, insecure, c.visible);
        EXPECT_EQ(ui.questions.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(ui.questions.front().message, "Your computer has unsafe web browsers installed.");
            EXPECT_TRUE(ui.questions.front().showsSuppressionButton);
            EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/firefox"}));
        }
    }
    // Nothing at all in a run nobody sees.
    ui.questions.clear();
    // With the window hidden, even the outdated list, which ignores the preference, asks nothing.
    warnings.checkWebBrowserVersions(outdated, insecure, false);
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(DABrowserWarningsTest, ARememberedAnswerIsNotAskedAgain) {
    ASSERT_TRUE(defaults.setObject(DABrowserWarnings::kCheckInsecureBrowsers, true));
    // Stores the second button's answer under the don't-warn key, as a suppressed alert would. The
    // next check then neither asks nor opens the update page.
    DAAlert::setAlertStatus(defaults, DAAlert::kFirstButtonReturn + 1,
                            DABrowserWarnings::kDontWarnAboutInsecureBrowsers);
    warnings.checkWebBrowserVersions({}, insecure, true);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(opened.empty());
}
