#include "DACookieBrowserTrash.h"

#include "DAAlert.h"
#include "DASmartCleaningManager.h"
#include "DATranslation.h"
#include "UserDefaults.h"

#include <algorithm>

namespace quillmoor {

DACookieBrowserTrash::DACookieBrowserTrash(DACookieBrowser& browser)
    : browser_(browser), trash_(browser.store()) {}

bool DACookieBrowserTrash::confirm(const DASourceTabItem& group) {
    const auto& rule = group.smartCleaningRule();
    DAAlert alert(browser_.userInterface(), browser_.defaults());
    alert.messageText = group.domain();
    alert.alertStyle = UserInterface::Style::Critical;
    // Without an answer nothing protected is deleted.
    alert.unansweredButton = 0;
    if (group.hasLoginCookies && !rule) {
        alert.informativeText =
            tr("This domain stores cookies which contain login information. If you delete "
               "them, this information will be lost. Are you sure you want to delete them?");
        alert.suppressionButtonPreferenceKey = kShouldRemoveSecureCookiesAlert;
        alert.buttons = {tr("Cancel"), tr("Delete Cookies")};
        return alert.runModal() == DAAlert::kFirstButtonReturn + 1;
    }
    if (rule && rule->keepStatus()) {
        alert.informativeText =
            trf("The smart cleaning rule \"{}\" protects this domain's cookies. Are you sure "
                "you want to delete them?",
                rule->name());
        alert.buttons = {tr("Cancel"), tr("Delete Cookies"), tr("Delete Cookies & Rule")};
        const auto answer = alert.runModal();
        if (answer == DAAlert::kFirstButtonReturn + 2) {
            DASmartCleaningManager(browser_.store()).removeRule(*rule);
            return true;
        }
        return answer == DAAlert::kFirstButtonReturn + 1;
    }
    return true;
}

std::optional<std::vector<std::string>>
DACookieBrowserTrash::trashObjects(const std::vector<DACookieBrowser::Group>& groups) {
    std::vector<DASourceTabItem> batch;
    std::vector<cookies::DAHTTPCookie> cookies;
    for (const auto& group : groups) {
        if (!confirm(*group)) {
            continue;
        }
        batch.push_back(*group);
        cookies.insert(cookies.end(), group->cookies().begin(), group->cookies().end());
    }
    std::vector<std::string> domains;
    if (batch.empty()) {
        return domains;
    }
    if (!browser_.prepareToChange(cookies)) {
        return std::nullopt;
    }
    // A domain already in the trash keeps one entry holding the cookies
    // trashed before as well as these, so each can still be put back.
    const auto contents = trash_.trashContents();
    for (auto& item : batch) {
        for (const auto& stored : contents) {
            if (stored.domain() != item.domain()) {
                continue;
            }
            for (const auto& cookie : stored.cookies()) {
                if (std::find(item.cookies().begin(), item.cookies().end(), cookie) == item.cookies().end()) {
                    item.insertCookie(cookie);
                }
            }
        }
    }
    // The copies are kept before the browsers lose anything.
    trash_.setDelegate(this);
    trash_.trashObjects(batch);
    trash_.setDelegate(nullptr);
    browser_.removeCookiesOfGroups(cookies);
    browser_.recordLastChange(DALastChange::Kind::Trashing);
    for (const auto& item : batch) {
        domains.push_back(item.domain());
    }
    return domains;
}

std::optional<DASourceTabItem> DACookieBrowserTrash::restoreObjectFromTrash(const std::string& domain) {
    const auto contents = trash_.trashContents();
    const auto found = std::find_if(contents.begin(), contents.end(),
                                    [&](const DASourceTabItem& item) { return item.domain() == domain; });
    if (found == contents.end()) {
        return std::nullopt;
    }
    if (!browser_.prepareToChange(found->cookies())) {
        return std::nullopt;
    }
    auto restored = trash_.restoreObjectWithDomain(domain);
    if (restored) {
        browser_.insertCookies(restored->cookies());
        browser_.insertGroup(*restored);
    }
    return restored;
}

std::size_t DACookieBrowserTrash::emptyTrash() {
    const auto count = trash_.numberOfTrashedObjects();
    if (count > 0) {
        trash_.emptyTrash();
    }
    return count;
}

std::vector<DASourceTabItem> DACookieBrowserTrash::contents() {
    return trash_.trashContents();
}

} // namespace quillmoor
