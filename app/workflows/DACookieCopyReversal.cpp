/*
 * Undoes a copy in two phases. First it reads each target store for the store's own records of the
 * copied cookies and withdraws them. Only when every withdrawal succeeds does it insert back the
 * cookies the copy displaced. recordsInStores groups the copies by browser so each store is read
 * once, and any read failure leaves everything untouched. The returned Outcome keeps in `added`
 * and `removed` only what is still to do, so a caller can retry with it.
 */
#include "DACookieCopyReversal.h"

#include "DACookieCopyPlan.h"
#include "DALastChange.h"

#include "Log.h"

#include <fmt/format.h>

#include <exception>
#include <map>
#include <unordered_set>

namespace quillmoor {

namespace {

// Joins host, name, path and partition with NUL bytes, so two texts are equal only when all four
// parts are; host "a.example", name "id", path "/" and an empty partition give
// "a.example\0id\0/\0".
std::string keyText(const cookies::DAHTTPCookie& cookie) {
    const auto key = DACookieCopyPlan::keyOf(cookie);
    return key.host + '\0' + key.name + '\0' + key.path + '\0' + key.partition;
}

// Keeps only the cookies of the failures, in their order.
std::vector<cookies::DAHTTPCookie> failedOf(const std::vector<DACookieBrowser::Failure>& failures) {
    std::vector<cookies::DAHTTPCookie> cookies;
    cookies.reserve(failures.size());
    for (const auto& failure : failures) {
        cookies.push_back(failure.cookie);
    }
    return cookies;
}

} // namespace

std::optional<std::vector<cookies::DAHTTPCookie>>
DACookieCopyReversal::recordsInStores(const std::vector<cookies::DAHTTPCookie>& copies) const {
    // Keys are collected per browser ID, so each store is read once however many copies it
    // received; the map visits browsers in ascending ID order.
    std::map<long, std::unordered_set<std::string>> keysByBrowser;
    for (const auto& cookie : copies) {
        keysByBrowser[cookie.browserID()].insert(keyText(cookie));
    }
    std::vector<cookies::DAHTTPCookie> records;
    for (const auto& [browserID, keys] : keysByBrowser) {
        const auto module = browser_.filterModuleWithBrowserID(browserID);
        // A browser ID with no module contributes no records, so its copies are treated like
        // copies that are already gone.
        if (!module) {
            continue;
        }
        try {
            // The store's own cookie objects are collected rather than the copies given, so the
            // withdrawal works on what the store actually holds.
            for (auto& cookie : module->cookies()) {
                if (keys.contains(keyText(cookie))) {
                    records.push_back(std::move(cookie));
                }
            }
        } catch (const std::exception& e) {
            cookies::Log::line(fmt::format("[DACookieCopyReversal] The cookies of {} could not be read: {}",
                                           module->name().value_or("a browser"), e.what()));
            return std::nullopt;
        }
    }
    return records;
}

DACookieCopyReversal::Outcome
DACookieCopyReversal::reverse(const std::vector<cookies::DAHTTPCookie>& added,
                              const std::vector<cookies::DAHTTPCookie>& removed) {
    Outcome outcome;
    outcome.added = added;
    outcome.removed = removed;
    // When the stores cannot be read, every copy is reported as failed, and `removed` stays whole
    // because nothing may go back.
    const auto records = recordsInStores(added);
    if (!records) {
        outcome.failures.reserve(added.size());
        for (const auto& cookie : added) {
            outcome.failures.push_back({cookie, "The browser's cookie store could not be read."});
        }
        return outcome;
    }
    // A copy gone already (the browser dropped it) has nothing left to take out.
    if (!records->empty()) {
        auto withdrawal = browser_.withdrawCookies(*records);
        outcome.withdrawn = withdrawal.count();
        outcome.failures = std::move(withdrawal.failures);
    }
    // A failed withdrawal returns early with `removed` untouched, so no displaced cookie goes back
    // while its replacement is still in place.
    if (!outcome.failures.empty()) {
        // Only the copies whose records stayed are still to take out.
        std::unordered_set<std::string> stayed;
        for (const auto& cookie : failedOf(outcome.failures)) {
            stayed.insert(keyText(cookie));
        }
        // Matching is by key text, so a failure that names the store's record still finds the copy
        // it stands for.
        std::erase_if(outcome.added, [&](const auto& cookie) { return !stayed.contains(keyText(cookie)); });
        return outcome;
    }
    // Every copy is gone at this point, so nothing of `added` remains to do.
    outcome.added.clear();
    if (!removed.empty()) {
        auto insertion = browser_.insertCookies(removed);
        outcome.putBack = insertion.count();
        outcome.failures = std::move(insertion.failures);
    }
    // Holds the cookies the insertion refused; they are compared as whole cookies with their hash
    // and equality, not by key text.
    const std::unordered_set<cookies::DAHTTPCookie> left = [&] {
        const auto failed = failedOf(outcome.failures);
        return std::unordered_set<cookies::DAHTTPCookie>(failed.begin(), failed.end());
    }();
    std::vector<cookies::DAHTTPCookie> back;
    outcome.removed.clear();
    // Splits `removed`: refused cookies stay to do, and those that went back are collected.
    for (const auto& cookie : removed) {
        (left.contains(cookie) ? outcome.removed : back).push_back(cookie);
    }
    // The cookies that went back are handed to insertGroup in the groups that
    // DALastChange::grouped forms.
    for (auto& group : DALastChange::grouped(back)) {
        browser_.insertGroup(std::move(group));
    }
    // If 3 cookies were removed and 1 was refused, `removed` keeps that 1 and complete is false.
    outcome.complete = outcome.removed.empty();
    return outcome;
}

} // namespace quillmoor
