/*
 * Moves domain groups from the browsers into the trash and back again. Trashing asks about
 * protected groups, merges each domain with an entry it already has in the trash, writes the undo
 * record, stores the entries, and only then removes the cookies from the browsers, finally
 * trimming each entry to the cookies that really left. Restoring runs the other way: the cookies
 * go back into the stores first, then the entry is dropped or shrunk to those that could not
 * return. `problem_` holds the trash's problem after each read, for the caller to show.
 */
#include "DACookieBrowserTrash.h"

#include "DAAlert.h"
#include "DASmartCleaningManager.h"
#include "DATranslation.h"
#include "UserDefaults.h"

#include "Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace quillmoor {

DACookieBrowserTrash::DACookieBrowserTrash(DACookieBrowser& browser)
    : browser_(browser), trash_(browser.store()) {}

// Answers true without asking unless the group has login cookies and no rule, or a rule that keeps
// it. With login cookies the second button deletes; under a keeping rule the second deletes and
// the third also removes the rule first.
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

std::optional<DACookieBrowserTrash::Trashing>
DACookieBrowserTrash::trashObjects(const std::vector<DACookieBrowser::Group>& groups) {
    // Cleared first so a problem from an earlier call is not reported for this one.
    problem_.clear();
    std::vector<DASourceTabItem> batch;
    std::vector<cookies::DAHTTPCookie> cookies;
    for (const auto& group : groups) {
        if (!confirm(*group)) {
            continue;
        }
        // The batch holds copies, so the merging below never alters the browser's shared groups.
        batch.push_back(*group);
        cookies.insert(cookies.end(), group->cookies().begin(), group->cookies().end());
    }
    if (batch.empty()) {
        // When every group was declined the answer is an empty trashing, not a failure: no store
        // or trash is touched.
        return Trashing{};
    }
    // An entry already in the trash that cannot be read would be replaced
    // unread: nothing is trashed.
    const auto contents = trash_.readContents();
    if (!contents) {
        problem_ = trash_.problem();
        return std::nullopt;
    }
    // Runs after the trash was read, so the user is not asked about running browsers for a trash
    // that cannot be written.
    if (!browser_.prepareToChange(cookies)) {
        return std::nullopt;
    }
    // A domain already in the trash keeps one entry holding the cookies
    // trashed before as well as these, so each can still be put back.
    std::unordered_map<std::string, const DASourceTabItem*> byDomain;
    // If the trash holds several entries of one domain, the one read last is the one merged.
    for (const auto& stored : *contents) {
        byDomain[stored.domain()] = &stored;
    }
    for (auto& item : batch) {
        const auto found = byDomain.find(item.domain());
        if (found == byDomain.end()) {
            continue;
        }
        // Older cookies already in this batch item are not added twice.
        const std::unordered_set<cookies::DAHTTPCookie> held(item.cookies().begin(), item.cookies().end());
        for (const auto& cookie : found->second->cookies()) {
            if (!held.contains(cookie)) {
                item.insertCookie(cookie);
            }
        }
    }
    // The undo record and the trash keep the copies before the browsers lose
    // anything; without them nothing is removed.
    if (auto refusal = browser_.beginRecordedChange(DALastChange::Kind::Trashing, cookies)) {
        // A refused undo record answers no domains and the reason; neither the trash nor any store
        // has changed yet.
        return Trashing{{}, DAStoreChangeResult::refusedBecause(std::move(*refusal))};
    }
    // The trash reports to this object only during this one call.
    trash_.setDelegate(this);
    const bool stored = trash_.trashObjects(batch);
    trash_.setDelegate(nullptr);
    if (!stored) {
        problem_ = trash_.problem();
        // The undo record goes back to the one before, since nothing will be removed.
        browser_.abandonRecordedChange();
        cookies::Log::line("[DACookieBrowserTrash] The domains could not be stored in the trash, so their "
                           "cookies were not removed.");
        return std::nullopt;
    }
    // Only the cookies of the chosen groups are removed; cookies merged from older trash entries
    // are already gone from the stores.
    auto removal = browser_.removeCookiesOfGroups(cookies);
    browser_.recordLastChange(DALastChange::Kind::Trashing, removal);
    auto trashed = keepOnlyWhatLeft(batch, cookies, removal);
    return Trashing{std::move(trashed), std::move(removal)};
}

// Cookies that failed to leave ("stayed") are taken out of their domain's newest trash entry,
// which is removed when nothing else is left. Example: a.com with c1 and c2, c2 failing: the entry
// keeps only c1 and a.com counts as trashed; if both fail the entry is removed and a.com is not
// listed. Domains are matched through the cookies' group keys.
std::vector<std::string>
DACookieBrowserTrash::keepOnlyWhatLeft(const std::vector<DASourceTabItem>& batch,
                                       const std::vector<cookies::DAHTTPCookie>& asked,
                                       const DAStoreChangeResult& removal) {
    std::unordered_set<cookies::DAHTTPCookie> stayed;
    for (const auto& failure : removal.failures) {
        stayed.insert(failure.cookie);
    }
    std::unordered_set<std::string> leftDomains;
    for (const auto& cookie : asked) {
        if (!stayed.contains(cookie)) {
            leftDomains.insert(DACookieBrowser::groupKeyOf(cookie));
        }
    }
    std::vector<std::string> trashed;
    for (const auto& item : batch) {
        const bool touched = std::any_of(item.cookies().begin(), item.cookies().end(),
                                         [&](const auto& cookie) { return stayed.contains(cookie); });
        if (touched) {
            // The entry loses the cookies still in the browsers (and goes when
            // it held nothing else).
            std::vector<cookies::DAHTTPCookie> left;
            std::copy_if(item.cookies().begin(), item.cookies().end(), std::back_inserter(left),
                         [&](const auto& cookie) { return !stayed.contains(cookie); });
            const auto entry = trash_.newestObjectWithDomain(item.domain());
            const auto kept = DASourceTabItem::initWithDomain(item.domain(), std::move(left));
            // Saving fails as well when the domain has no entry in the trash.
            const bool saved =
                entry && (kept ? trash_.replaceObject(entry->id, *kept) : trash_.removeObject(entry->id));
            if (!saved) {
                cookies::Log::line(fmt::format("[DACookieBrowserTrash] The trash entry of \"{}\" still names "
                                               "cookies that could not be removed from the browsers.",
                                               item.domain()));
            }
        }
        // A domain counts as trashed when at least one of its cookies left.
        if (!touched || leftDomains.contains(item.domain())) {
            trashed.push_back(item.domain());
        }
    }
    return trashed;
}

bool DACookieBrowserTrash::holds(const std::string& domain) {
    // The problem is copied so the caller can tell a trash that could not be read from one without
    // the domain.
    const bool held = trash_.newestObjectWithDomain(domain).has_value();
    problem_ = trash_.problem();
    return held;
}

std::optional<DACookieBrowserTrash::Restoration>
DACookieBrowserTrash::restoreObjectFromTrash(const std::string& domain) {
    // Only the domain's newest entry is restored.
    auto entry = trash_.newestObjectWithDomain(domain);
    problem_ = trash_.problem();
    if (!entry) {
        return std::nullopt;
    }
    const auto& cookies = entry->item.cookies();
    if (!browser_.prepareToChange(cookies)) {
        return std::nullopt;
    }
    // The cookies go back first; the entry leaves the trash only once the
    // stores hold them, and keeps those that could not go back.
    auto insertion = browser_.insertCookies(cookies);
    std::unordered_set<cookies::DAHTTPCookie> stayed;
    for (const auto& failure : insertion.failures) {
        stayed.insert(failure.cookie);
    }
    Restoration restoration{domain, {}, std::move(insertion.failures)};
    std::vector<cookies::DAHTTPCookie> left;
    for (const auto& cookie : cookies) {
        (stayed.contains(cookie) ? left : restoration.returned).push_back(cookie);
    }
    bool saved = true;
    // Every cookie back: the entry goes; some back: it keeps the rest; none back: it stays as it
    // was and `saved` stays true.
    if (left.empty()) {
        saved = trash_.removeObject(entry->id);
    } else if (!restoration.returned.empty()) {
        saved = trash_.replaceObject(entry->id, *DASourceTabItem::initWithDomain(domain, std::move(left)));
    }
    if (!saved) {
        restoration.trashUpdated = false;
        cookies::Log::line(fmt::format("[DACookieBrowserTrash] \"{}\" is back in the browsers but could not "
                                       "leave the trash; putting it back again changes nothing.",
                                       domain));
    }
    // A group is made only from cookies that went back, so a restoration where all failed adds
    // nothing to the lists.
    if (auto back = DASourceTabItem::initWithDomain(domain, restoration.returned)) {
        browser_.insertGroup(std::move(*back));
    }
    return restoration;
}

std::size_t DACookieBrowserTrash::emptyTrash() {
    // The count is taken before emptying and answered as it was; an empty trash is not touched.
    const auto count = trash_.numberOfTrashedObjects();
    if (count > 0) {
        trash_.emptyTrash();
    }
    return count;
}

std::vector<DASourceTabItem> DACookieBrowserTrash::contents() {
    // Reading the contents also refreshes `problem_` for the caller.
    auto contents = trash_.trashContents();
    problem_ = trash_.problem();
    return contents;
}

} // namespace quillmoor
