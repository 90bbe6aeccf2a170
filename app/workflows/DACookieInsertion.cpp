/*
 * Builds the two insertion paths as pairs of callables that share prepareToChange. throughBrowser
 * inserts and counts. recordedThroughBrowser first leaves out cookies the stores already hold,
 * journals the rest before writing, then narrows the journal to what actually changed. countsOf
 * turns a store result into entered, failed and present counts.
 */
#include "DACookieInsertion.h"

#include "DAChangeJournal.h"
#include "DACookieBrowser.h"
#include "DACookieCopyPlan.h"
#include "DACookieCopyReversal.h"
#include "DATranslation.h"

#include <algorithm>
#include <unordered_set>

namespace quillmoor {

namespace {

// The browser's key of the cookie, in its browser.
std::string keyText(const cookies::DAHTTPCookie& cookie) {
    // The browser ID prefix keeps equal keys in different browsers apart.
    return std::to_string(cookie.browserID()) + '\0' +
           DACookieCopyPlan::keyText(DACookieCopyPlan::keyOf(cookie));
}

// What an insertion of `asked` cookies did, counted.
DACookieInsertion::Counts countsOf(DAStoreChangeResult insertion, std::size_t asked) {
    DACookieInsertion::Counts counts;
    counts.entered = insertion.count();
    // failed is capped at asked minus entered, so the unsigned subtraction below cannot wrap:
    // asked 5, entered 3 and 4 failures give failed 2 and present 0.
    counts.failed = std::min(insertion.failures.size(), asked - counts.entered);
    // Whatever neither went in nor failed is taken as present: asked 5, entered 3 and 1 failure
    // give present 1.
    counts.present = asked - counts.entered - counts.failed;
    counts.failures = std::move(insertion.failures);
    return counts;
}

DACookieInsertion::Counts inserted(DACookieBrowser& browser,
                                   const std::vector<cookies::DAHTTPCookie>& cookies) {
    // An empty list never reaches the store.
    return cookies.empty() ? DACookieInsertion::Counts{}
                           : countsOf(browser.insertCookies(cookies), cookies.size());
}

// An import as one change: what the stores hold already is left out of the
// record (undo must not take it out), the rest is recorded before it goes
// in, and the record is narrowed to what went in.
DACookieInsertion::Counts importRecorded(DACookieBrowser& browser,
                                         const std::vector<cookies::DAHTTPCookie>& cookies) {
    DACookieInsertion::Counts counts;
    // An unreadable store refuses the whole import before anything is written.
    const auto held = DACookieCopyReversal(browser).recordsInStores(cookies);
    if (!held) {
        counts.refusal = tr("The browsers' cookie stores could not be read, so no cookie was imported.");
        counts.failed = cookies.size();
        return counts;
    }
    std::unordered_set<std::string> heldKeys;
    for (const auto& cookie : *held) {
        heldKeys.insert(keyText(cookie));
    }
    std::vector<cookies::DAHTTPCookie> entering;
    for (const auto& cookie : cookies) {
        // Matching is by browser and key only, so a held cookie with a different value stays as it
        // was and counts as present.
        if (heldKeys.contains(keyText(cookie))) {
            ++counts.present;
        } else {
            entering.push_back(cookie);
        }
    }
    if (entering.empty()) {
        return counts;
    }
    DAChangeJournal journal(browser.store()->file().parent_path());
    // The journal begins before any write; if it cannot, nothing is inserted, so undo never misses
    // a cookie.
    if (!journal.begin(DALastChange::Record{
            DALastChange::Kind::Importing, {}, {}, {}, DALastChange::grouped(entering)})) {
        counts.refusal =
            journal.problem().empty()
                ? tr("The import could not be recorded for undo (is the disk full?), so no cookie was "
                     "imported.")
                : trf("The import could not be recorded for undo, so no cookie was imported: {}.",
                      journal.problem());
        counts.failed = entering.size();
        return counts;
    }
    auto insertion = browser.insertCookies(entering);
    // The journal is narrowed to insertion.changed, so undo takes out only what went in.
    journal.finish(DALastChange::Record{
        DALastChange::Kind::Importing, {}, {}, {}, DALastChange::grouped(insertion.changed)});
    auto done = countsOf(std::move(insertion), entering.size());
    counts.entered = done.entered;
    counts.failed = done.failed;
    // Cookies found already held are added to those the store itself counted as present.
    counts.present += done.present;
    counts.failures = std::move(done.failures);
    return counts;
}

} // namespace

DACookieInsertion DACookieInsertion::throughBrowser(DACookieBrowser& browser) {
    return {
        [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
            return browser.prepareToChange(cookies);
        },
        [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) { return inserted(browser, cookies); }};
}

DACookieInsertion DACookieInsertion::recordedThroughBrowser(DACookieBrowser& browser) {
    return {[&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return browser.prepareToChange(cookies);
            },
            [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return importRecorded(browser, cookies);
            }};
}

} // namespace quillmoor
