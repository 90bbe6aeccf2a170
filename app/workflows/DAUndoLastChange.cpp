/*
 * Takes back the change kept in the record for the folder of the browser's cookie store, one step
 * at a time from the newest. undo() loads the record and hands it to undo(change), which clears
 * the results of any earlier undo and sends each step by its kind to undoRewrite, undoCopy or the
 * group path in undoStep. Every path adds to the counters and failure lists the accessors read.
 * The walk stops at the first step that answers false, leaving it and the older steps recorded.
 */
#include "DAUndoLastChange.h"

#include "DACookieCopyReversal.h"

#include "Log.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace quillmoor {

// store() is dereferenced here, so the browser must already have a store; the record is opened
// with its file's folder.
DAUndoLastChange::DAUndoLastChange(DACookieBrowser& browser, DACookieBrowserTrash& trash)
    : browser_(browser), trash_(trash), lastChange_(browser.store()->file().parent_path()) {}

bool DAUndoLastChange::undo() {
    // No record, or one that could not be read (problem() says why), means nothing to undo; only
    // the restored count is reset.
    auto change = lastChange_.loadChange();
    if (!change) {
        restored_ = 0;
        return false;
    }
    return undo(std::move(*change));
}

bool DAUndoLastChange::undo(DALastChange::Change change) {
    // Every result the accessors give is reset so they describe this undo alone; rewriteCounted_
    // is cleared so a cookie counted by an earlier undo counts again.
    restored_ = 0;
    failures_.clear();
    rewriteFailures_.clear();
    rewriteRefusal_.reset();
    withdrawn_ = 0;
    rewrittenBack_.clear();
    additionsTakenOut_.clear();
    rewriteCounted_.clear();
    // An undo killed midway is no finished change: the next writing command
    // adds its step to what is left of it instead of replacing it, so the
    // next undo still takes everything back.
    if (change.finished) {
        // The local copy is marked too; if the record cannot be marked, the undo still goes on,
        // with only a log line.
        change.finished = false;
        if (!lastChange_.markUnfinished()) {
            cookies::Log::line("[DAUndoLastChange] The undo record could not be marked as being undone.");
        }
    }
    // Newest first: a later step may have changed what an earlier one left.
    for (auto step = change.steps.rbegin(); step != change.steps.rend(); ++step) {
        // A step not taken back whole ends the walk before the older steps, which stay recorded
        // for a later try.
        if (!undoStep(std::move(*step))) {
            return false;
        }
    }
    return true;
}

bool DAUndoLastChange::undoRewrite(const DALastChange::Record& step) {
    auto result = DACookieRewrite::throughBrowser(browser_).undo(step);
    // A cookie a killed run and its re-run both recorded is put back twice
    // (the second time to what it has already): it counts once.
    for (const auto& cookie : result.undone) {
        // insert().second is true only the first time a cookie is seen in this undo.
        if (rewriteCounted_.insert(cookie).second) {
            ++restored_;
        }
    }
    std::unordered_set<cookies::DAHTTPCookie> stayed;
    for (const auto& failure : result.failures) {
        stayed.insert(failure.cookie);
    }
    const auto undone = [&](const std::vector<cookies::DAHTTPCookie>& cookies,
                            std::vector<cookies::DAHTTPCookie>& into) {
        // A refused undo changed nothing, so neither list gains a cookie.
        if (result.refusal) {
            return;
        }
        std::copy_if(cookies.begin(), cookies.end(), std::back_inserter(into),
                     [&](const auto& cookie) { return !stayed.contains(cookie); });
    };
    // Example: previous holds a and b and b failed, so only a joins rewrittenBack_; added cookies
    // join additionsTakenOut_ the same way.
    undone(step.previous, rewrittenBack_);
    undone(step.added, additionsTakenOut_);
    rewriteFailures_.insert(rewriteFailures_.end(), result.failures.begin(), result.failures.end());
    // Failures accumulate over the steps, but the refusal is this step's; a refusal also answers
    // false and stops the walk, so no later step overwrites it.
    rewriteRefusal_ = std::move(result.refusal);
    return !rewriteRefusal_ && result.failures.empty();
}

bool DAUndoLastChange::undoStep(DALastChange::Record step) {
    std::optional<DALastChange::Record> record = std::move(step);
    // Rewrite and copy steps have their own paths; every other kind goes through the groups below.
    if (record->kind == DALastChange::Kind::Rewriting) {
        return undoRewrite(*record);
    }
    if (record->kind == DALastChange::Kind::Copying || record->kind == DALastChange::Kind::Importing) {
        return undoCopy(std::move(*record));
    }
    // direct collects groups to put straight back into the stores; remaining collects what stays
    // in the record.
    std::vector<DASourceTabItem> direct;
    std::vector<DASourceTabItem> remaining;
    if (record->kind == DALastChange::Kind::Trashing) {
        // A domain still in the trash leaves it again; one emptied since is
        // put back from the record.
        const auto trashed = trash_.contents();
        for (const auto& group : record->groups) {
            // A group counts as still in the trash when any trashed item has its domain; the trash
            // contents are read once for all groups.
            const bool inTrash = std::any_of(trashed.begin(), trashed.end(), [&](const auto& item) {
                return item.domain() == group.domain();
            });
            if (!inTrash) {
                direct.push_back(group);
            } else if (const auto restored = trash_.restoreObjectFromTrash(group.domain())) {
                restored_ += restored->returned.size();
                if (!restored->left.empty()) {
                    failures_.insert(failures_.end(), restored->left.begin(), restored->left.end());
                    remaining.push_back(group);
                }
            } else {
                remaining.push_back(group);
            }
        }
    } else {
        direct = record->groups;
    }
    if (!direct.empty()) {
        // insert answers each group narrowed to its cookies that did not go back.
        auto failed = insert(direct);
        remaining.insert(remaining.end(), failed.begin(), failed.end());
    }
    // The record keeps only the groups left; an empty list means the step is done and the walk may
    // go on.
    record->groups = std::move(remaining);
    lastChange_.replace(*record);
    return record->groups.empty();
}

namespace {

std::vector<cookies::DAHTTPCookie> cookiesOf(const std::vector<DASourceTabItem>& groups) {
    std::vector<cookies::DAHTTPCookie> cookies;
    for (const auto& group : groups) {
        cookies.insert(cookies.end(), group.cookies().begin(), group.cookies().end());
    }
    return cookies;
}

} // namespace

bool DAUndoLastChange::undoCopy(DALastChange::Record record) {
    // The cookies the copy put in, to take out, and the ones it replaced, to put back.
    const auto added = cookiesOf(record.copied);
    const auto removed = cookiesOf(record.groups);
    std::vector<cookies::DAHTTPCookie> changing = added;
    changing.insert(changing.end(), removed.begin(), removed.end());
    // One preparation covers both lists; when it fails, nothing is reversed and the record is left
    // as it was.
    if (!browser_.prepareToChange(changing)) {
        return false;
    }
    const auto outcome = DACookieCopyReversal(browser_).reverse(added, removed);
    withdrawn_ += outcome.withdrawn;
    restored_ += outcome.putBack;
    failures_.insert(failures_.end(), outcome.failures.begin(), outcome.failures.end());
    // What is left of the step stays recorded; a step taken back whole leaves the record.
    if (!lastChange_.replace(DALastChange::Record{record.kind,
                                                  DALastChange::grouped(outcome.removed),
                                                  {},
                                                  {},
                                                  DALastChange::grouped(outcome.added)})) {
        // A record that could not be narrowed is only logged; the answer still follows whether the
        // reversal was complete.
        cookies::Log::line("[DAUndoLastChange] The undo record could not be brought up to date.");
    }
    return outcome.complete;
}

std::vector<DASourceTabItem> DAUndoLastChange::insert(const std::vector<DASourceTabItem>& groups) {
    std::vector<cookies::DAHTTPCookie> cookies;
    for (const auto& group : groups) {
        cookies.insert(cookies.end(), group.cookies().begin(), group.cookies().end());
    }
    // When preparation fails, every group comes back as failed, so the whole step stays recorded.
    if (!browser_.prepareToChange(cookies)) {
        return groups;
    }
    auto insertion = browser_.insertCookies(cookies);
    restored_ += insertion.count();
    std::vector<cookies::DAHTTPCookie> failedCookies;
    for (const auto& failure : insertion.failures) {
        failedCookies.push_back(failure.cookie);
    }
    failures_.insert(failures_.end(), insertion.failures.begin(), insertion.failures.end());
    const std::unordered_set<cookies::DAHTTPCookie> stayed(failedCookies.begin(), failedCookies.end());
    std::vector<DASourceTabItem> failed;
    // Example: group d held x and y and y failed, so d with x alone goes back into the lists, and
    // d with y is answered as failed.
    for (auto group : groups) {
        auto back = group;
        back.removeCookies(failedCookies);
        if (!back.cookies().empty()) {
            browser_.insertGroup(std::move(back));
        }
        std::vector<cookies::DAHTTPCookie> kept;
        for (const auto& cookie : group.cookies()) {
            if (stayed.contains(cookie)) {
                kept.push_back(cookie);
            }
        }
        // A failed group is answered only when initWithDomain builds one from the kept cookies.
        if (auto rest = DASourceTabItem::initWithDomain(group.domain(), std::move(kept))) {
            failed.push_back(std::move(*rest));
        }
    }
    return failed;
}

} // namespace quillmoor
