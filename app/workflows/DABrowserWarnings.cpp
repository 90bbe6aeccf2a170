/*
 * Warns, at start, about browsers the cookie filter found outdated or insecure, and offers to open
 * pages to update them. Outdated browsers always take precedence: when any exist, only their
 * question is shown and the insecure ones wait. The insecure warning also depends on a preference
 * and uses an alert whose suppression choice is stored under its own key. Pages are opened through
 * the injectable opener.
 */
#include "DABrowserWarnings.h"

#include "DAAlert.h"
#include "DATranslation.h"
#include "URLEncode.h"
#include "UserDefaults.h"
#include "Workspace.h"

namespace quillmoor {

DABrowserWarnings::DABrowserWarnings(UserInterface& ui, cookies::UserDefaults& defaults, Opener opener)
    : ui_(ui), defaults_(defaults), opener_(std::move(opener)) {
    // An empty opener falls back to the workspace, so tests can pass their own.
    if (!opener_) {
        opener_ = [](const std::string& url) { return cookies::Workspace::openURL(url); };
    }
}

// The application name is URL-encoded before being appended to the download site.
std::string DABrowserWarnings::downloadPage(const std::string& applicationName) {
    return kDownloadSite + cookies::URLEncode::urlencode(applicationName);
}

std::string DABrowserWarnings::outdatedText(const Records& outdated) {
    std::string text =
        trf("Quillmoor has disabled {} web browsers because they are outdated.\n", outdated.size());
    for (const auto& record : outdated) {
        // "?" stands in for a version the record does not know.
        text += trf("\n→ {} needs to be of version {} or later. You have version {} installed.\n",
                    record->applicationName(), record->expectedVersion().value_or("?"),
                    record->actualVersion().value_or("?"));
    }
    return text + tr("\nYou must update these web browsers in order to use them with Quillmoor.");
}

std::string DABrowserWarnings::insecureText(const Records& insecure) {
    std::string text = tr("Quillmoor has found unsafe web browsers on your Mac.\n");
    for (const auto& record : insecure) {
        text += trf("\n→ A critical security update for {} {} is available for download.\n",
                    record->applicationName(), record->actualVersion().value_or("?"));
    }
    return text +
           tr("\nWe strongly recommend that you update your web browser(s) to maintain your Mac's security.");
}

void DABrowserWarnings::checkWebBrowserVersions(const Records& outdated, const Records& insecure,
                                                bool mainWindowVisible) {
    if (!mainWindowVisible) {
        return;
    }
    if (!outdated.empty()) {
        UserInterface::Question question;
        question.style = UserInterface::Style::Critical;
        question.message = tr("Your Mac has outdated web browsers installed.");
        question.informativeText = outdatedText(outdated);
        question.buttons = {tr("Update"), tr("Continue")};
        question.cancelIndex = 1;
        // Button 0 is Update and opens one download page per outdated browser; Continue opens
        // nothing.
        if (ui_.ask(question).button == 0) {
            for (const auto& record : outdated) {
                opener_(downloadPage(record->applicationName()));
            }
        }
        // The unsafe browsers wait for another start.
        return;
    }
    // Insecure browsers are warned about only while the preference is on.
    if (insecure.empty() || !defaults_.boolForKey(kCheckInsecureBrowsers)) {
        return;
    }
    DAAlert alert(ui_, defaults_);
    alert.alertStyle = UserInterface::Style::Critical;
    alert.suppressionButtonPreferenceKey = kDontWarnAboutInsecureBrowsers;
    alert.messageText = tr("Your Mac has unsafe web browsers installed.");
    alert.informativeText = insecureText(insecure);
    alert.buttons = {tr("Update"), tr("Continue")};
    if (alert.runModal() == DAAlert::kFirstButtonReturn) {
        for (const auto& record : insecure) {
            // Only records that carry a critical update address open a page; the others are
            // skipped silently.
            if (record->criticalUpdateURL()) {
                opener_(*record->criticalUpdateURL());
            }
        }
    }
}

} // namespace quillmoor
