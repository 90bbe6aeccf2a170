/*
 * Applies a batch of cookie changes to the browsers' stores as one undoable step, and undoes such
 * a step from its record. perform has the Prepare callback approve and copy the affected stores,
 * opens the change journal with a record of every change, then groups the changes by browser ID
 * and passes each group to apply. apply sends that browser's rewrites, then its additions, to the
 * browser's module and marks in a shared done vector each change the store took. The journal is
 * then finished with a record of only the done changes. undo repeats the prepare and guard steps,
 * writes previous cookies back and deletes added ones, and replaces the last-change record with
 * what is left.
 */
#include "DACookieRewrite.h"

#include "DAChangeJournal.h"
#include "DACookieBrowser.h"
#include "DACookieFilter.h"
#include "DACookieStoreWrite.h"
#include "Log.h"

#include <fmt/format.h>

#include <map>
#include <optional>

namespace quillmoor {

namespace {

// Failure reasons used when an outcome is neither changed nor failed: kGone for a rewrite,
// kPresent for an addition. kNotInstalled is used when the lookup finds no module.
constexpr const char* kGone = "The cookie is no longer in the browser's store.";
constexpr const char* kPresent =
    "A cookie with the same domain, name and path is already in the browser's store.";
constexpr const char* kNotInstalled = "The cookie's browser is not installed.";

// The positions of the changes by browser, in browser ID order: a change of
// 100,000 cookies is not copied to be sorted.
std::map<long, std::vector<std::size_t>>
indicesByBrowser(const std::vector<DACookieRewrite::Change>& changes) {
    std::map<long, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Only indices are grouped. The map keeps browser IDs ascending, and indices stay
        // ascending within a group: changes for browsers 3, 1, 3 give {1: [1], 3: [0, 2]}.
        groups[changes[i].after.browserID()].push_back(i);
    }
    return groups;
}

// The undo record of the changes `taken` picks: what the rewritten cookies
// held before, and the cookies added.
template <typename Taken>
DALastChange::Record recordOf(const std::vector<DACookieRewrite::Change>& changes, Taken taken) {
    DALastChange::Record record{DALastChange::Kind::Rewriting, {}, {}, {}, {}};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!taken(i)) {
            continue;
        }
        // A change with a before value is a rewrite, so its old cookie is kept for restoring. One
        // without is an addition, so its new cookie is kept for deleting. The other record fields
        // start empty.
        if (changes[i].before) {
            record.previous.push_back(*changes[i].before);
        } else {
            record.added.push_back(changes[i].after);
        }
    }
    return record;
}

// The cookies by browser, in browser ID order.
template <typename Item, typename Cookie>
std::map<long, std::vector<Item>> byBrowser(const std::vector<Item>& items, Cookie cookieOf) {
    std::map<long, std::vector<Item>> groups;
    for (const auto& item : items) {
        // cookieOf maps an item to its cookie, and each group keeps the items' input order.
        groups[cookieOf(item).browserID()].push_back(item);
    }
    return groups;
}

} // namespace

DACookieRewrite::DACookieRewrite(Prepare prepare, ModuleLookup modules, std::filesystem::path dataFolder,
                                 cookies::DACookieFilter* filter)
    : prepare_(std::move(prepare)), modules_(std::move(modules)), dataFolder_(std::move(dataFolder)),
      filter_(filter) {}

DACookieRewrite DACookieRewrite::throughBrowser(DACookieBrowser& browser) {
    // Both lambdas capture the browser by reference. The journal's folder is the directory that
    // holds the browser's store file.
    return DACookieRewrite(
        [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
            return browser.prepareToChange(cookies);
        },
        [&browser](long browserID) { return browser.filterModuleWithBrowserID(browserID); },
        browser.store()->file().parent_path(), &browser.filter());
}

DACookieRewrite::Result DACookieRewrite::perform(const std::vector<Change>& changes) const {
    Result result;
    // An empty batch returns a default Result, so succeeded() is true and no journal is written.
    if (changes.empty()) {
        return result;
    }
    // The stores of the cookies as they will be are prepared first.
    {
        // Prepare sees only the after cookies. They share domain, name, path and browser with
        // before, so the same stores are covered.
        std::vector<cookies::DAHTTPCookie> afters;
        afters.reserve(changes.size());
        for (const auto& change : changes) {
            afters.push_back(change.after);
        }
        // A false answer stops before anything is written, so refusal is the only output.
        if (!prepare_(afters)) {
            result.refusal = "The change was cancelled, or the cookie stores could not be copied first.";
            return result;
        }
    }
    // The record comes first: a run killed from here on can be undone.
    DAChangeJournal journal(dataFolder_);
    // The begin record lists every change, not only those that will succeed, so a run killed
    // partway leaves a record covering whatever got written.
    if (!journal.begin(recordOf(changes, [](std::size_t) { return true; }))) {
        // The journal's own problem text is appended when it has one.
        result.refusal = journal.problem().empty()
                             ? std::string("The undo record could not be written.")
                             : fmt::format("The undo record could not be written: {}.", journal.problem());
        return result;
    }
    // Indexed like changes, each entry is 0 until apply marks that change as taken by its store.
    std::vector<char> done(changes.size(), 0);
    {
        // Both guards are scoped to this block. With a filter, its OwnWrite exists across every
        // apply call and ends before the journal is finished.
        const cookies::DACookieStoreWrite::BusyScope busyStores;
        std::optional<cookies::DACookieFilter::OwnWrite> ownWrite;
        if (filter_ != nullptr) {
            ownWrite.emplace(*filter_);
        }
        // Each browser's group is applied on its own. A missing module or failed outcomes for one
        // browser do not stop the next.
        for (const auto& [browserID, indices] : indicesByBrowser(changes)) {
            apply(browserID, changes, indices, done, result);
        }
        if (ownWrite) {
            std::vector<cookies::DAHTTPCookie> entered;
            // Only the after cookies that a store took are reported to the filter as entered, in
            // change order.
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (done[i] != 0) {
                    entered.push_back(changes[i].after);
                }
            }
            ownWrite->entered(entered);
        }
    }
    // The record holds what changed (the record before it again when nothing did).
    journal.finish(recordOf(changes, [&done](std::size_t i) { return done[i] != 0; }));
    return result;
}

void DACookieRewrite::apply(long browserID, const std::vector<Change>& changes,
                            const std::vector<std::size_t>& indices, std::vector<char>& done,
                            Result& result) const {
    // The lookup is made once per browser. Without a module, every change in the group fails with
    // kNotInstalled and none is marked done.
    const auto module = modules_(browserID);
    if (!module) {
        for (const auto i : indices) {
            result.failures.push_back({changes[i].after, kNotInstalled});
        }
        return;
    }
    // Rewrites first, then additions, each as one call to the store.
    const auto applyPart = [&](bool rewriting) {
        // When rewriting is true the part holds the changes with a before value, otherwise those
        // without. part holds their indices into changes, and cookies holds the matching after
        // values in the same order.
        std::vector<std::size_t> part;
        std::vector<cookies::DAHTTPCookie> cookies;
        for (const auto i : indices) {
            if (changes[i].before.has_value() == rewriting) {
                part.push_back(i);
                cookies.push_back(changes[i].after);
            }
        }
        // A browser with only rewrites or only additions makes no call for the other kind.
        if (cookies.empty()) {
            return;
        }
        const auto outcomes = rewriting ? module->rewriteCookies(cookies) : module->setCookies(cookies);
        // Outcomes are matched to part by position. If the module returns fewer outcomes than
        // cookies, the extra changes get neither a done mark nor a failure.
        for (std::size_t k = 0; k < part.size() && k < outcomes.size(); ++k) {
            const auto& outcome = outcomes[k];
            if (outcome.isChanged()) {
                done[part[k]] = 1;
                ++result.changed;
            } else {
                // A failed outcome carries its own reason. An outcome that is neither changed nor
                // failed gets kGone for a rewrite, or kPresent for an addition.
                result.failures.push_back({changes[part[k]].after, outcome.isFailed() ? outcome.reason()
                                                                   : rewriting        ? kGone
                                                                                      : kPresent});
            }
        }
    };
    // For each browser, rewrites run before additions.
    applyPart(true);
    applyPart(false);
}

DACookieRewrite::Result DACookieRewrite::undo(const DALastChange::Record& record) const {
    Result result;
    // An empty record returns at once, without preparing and without touching the stored record.
    if (record.previous.empty() && record.added.empty()) {
        return result;
    }
    // Every store the undo changes is prepared first.
    {
        // Prepare gets the previous and the added cookies together, so every store either group
        // touches is covered.
        std::vector<cookies::DAHTTPCookie> all;
        all.reserve(record.previous.size() + record.added.size());
        all.insert(all.end(), record.previous.begin(), record.previous.end());
        all.insert(all.end(), record.added.begin(), record.added.end());
        if (!prepare_(all)) {
            result.refusal = "The undo was cancelled, or the cookie stores could not be copied first.";
            return result;
        }
    }
    // Record entries are already cookies, so the identity lambda gives byBrowser the cookie
    // itself.
    const auto identity = [](const cookies::DAHTTPCookie& cookie) { return cookie; };
    auto previousByBrowser = byBrowser(record.previous, identity);
    auto addedByBrowser = byBrowser(record.added, identity);
    // Collects what could not be undone; it becomes the new last-change record.
    DALastChange::Record left{DALastChange::Kind::Rewriting, {}, {}, {}, {}};
    // Unlike in perform, these guards live until undo returns, so they also cover the record
    // replacement.
    const cookies::DACookieStoreWrite::BusyScope busyStores;
    std::optional<cookies::DACookieFilter::OwnWrite> ownWrite;
    if (filter_ != nullptr) {
        ownWrite.emplace(*filter_);
    }
    // Each part answers what is left of it for another try.
    using Outcomes = std::vector<cookies::DAChangeOutcome>;
    // A failed outcome, or a missing one, keeps the cookie and records a failure; a missing
    // outcome gets kNotInstalled. An empty Outcomes stands for no module, so with three cookies
    // all three are kept. A non-failed outcome that is not changed is dropped from the record but
    // not counted.
    const auto undoPart = [&](const std::vector<cookies::DAHTTPCookie>& group, const Outcomes& outcomes,
                              std::vector<cookies::DAHTTPCookie>& keep) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i < outcomes.size() && !outcomes[i].isFailed()) {
                if (outcomes[i].isChanged()) {
                    ++result.changed;
                    result.undone.push_back(group[i]);
                }
                continue;
            }
            keep.push_back(group[i]);
            result.failures.push_back({group[i], i < outcomes.size() ? outcomes[i].reason() : kNotInstalled});
        }
    };
    for (const auto& [browserID, group] : previousByBrowser) {
        const auto module = modules_(browserID);
        // Previous values are written back with rewriteCookies per browser. The added cookies are
        // then removed by exact match in the next loop.
        undoPart(group, module ? module->rewriteCookies(group) : Outcomes(), left.previous);
    }
    for (const auto& [browserID, group] : addedByBrowser) {
        const auto module = modules_(browserID);
        undoPart(group, module ? module->deleteExactCookies(group) : Outcomes(), left.added);
    }
    // What was put back is no news to the store watching.
    if (ownWrite) {
        // undone holds both the cookies restored and the cookies deleted.
        ownWrite->entered(result.undone);
    }
    // An empty left replaces the record, so nothing remains to undo. A failed replacement is only
    // logged, and the result is still returned.
    if (!DALastChange(dataFolder_).replace(left)) {
        cookies::Log::message("DACookieRewrite", "The undo record could not be updated after the undo.");
    }
    return result;
}

} // namespace quillmoor
