#include "DACookieRewrite.h"

#include "DAChangeJournal.h"
#include "DACookieBrowser.h"
#include "DACookieStoreWrite.h"
#include "Log.h"

#include <fmt/format.h>

#include <map>

namespace quillmoor {

namespace {

constexpr const char* kGone = "The cookie is no longer in the browser's store.";
constexpr const char* kPresent =
    "A cookie with the same domain, name and path is already in the browser's store.";
constexpr const char* kNotInstalled = "The cookie's browser is not installed.";

// The cookies by browser, in browser ID order.
template <typename Item, typename Cookie>
std::map<long, std::vector<Item>> byBrowser(const std::vector<Item>& items, Cookie cookieOf) {
    std::map<long, std::vector<Item>> groups;
    for (const auto& item : items) {
        groups[cookieOf(item).browserID()].push_back(item);
    }
    return groups;
}

} // namespace

DACookieRewrite::DACookieRewrite(Prepare prepare, ModuleLookup modules, std::filesystem::path dataFolder)
    : prepare_(std::move(prepare)), modules_(std::move(modules)), dataFolder_(std::move(dataFolder)) {}

DACookieRewrite DACookieRewrite::throughBrowser(DACookieBrowser& browser) {
    return DACookieRewrite(
        [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
            return browser.prepareToChange(cookies);
        },
        [&browser](long browserID) { return browser.filterModuleWithBrowserID(browserID); },
        browser.store()->file().parent_path());
}

DACookieRewrite::Result DACookieRewrite::perform(const std::vector<Change>& changes) const {
    Result result;
    if (changes.empty()) {
        return result;
    }
    std::vector<cookies::DAHTTPCookie> afters;
    std::vector<cookies::DAHTTPCookie> previous;
    std::vector<cookies::DAHTTPCookie> added;
    for (const auto& change : changes) {
        afters.push_back(change.after);
        if (change.before) {
            previous.push_back(*change.before);
        } else {
            added.push_back(change.after);
        }
    }
    if (!prepare_(afters)) {
        result.refusal = "The change was cancelled, or the cookie stores could not be copied first.";
        return result;
    }
    // The record comes first: a run killed from here on can be undone.
    DAChangeJournal journal(dataFolder_);
    if (!journal.begin(DALastChange::Record{
            DALastChange::Kind::Rewriting, {}, std::move(previous), std::move(added), {}})) {
        result.refusal = journal.problem().empty()
                             ? std::string("The undo record could not be written.")
                             : fmt::format("The undo record could not be written: {}.", journal.problem());
        return result;
    }
    Applied applied;
    const cookies::DACookieStoreWrite::BusyScope busyStores;
    for (const auto& [browserID, group] :
         byBrowser(changes, [](const Change& change) { return change.after; })) {
        apply(browserID, group, applied, result);
    }
    // The record holds what changed (the record before it again when nothing did).
    journal.finish(DALastChange::Record{
        DALastChange::Kind::Rewriting, {}, std::move(applied.previous), std::move(applied.added), {}});
    return result;
}

void DACookieRewrite::apply(long browserID, const std::vector<Change>& changes, Applied& applied,
                            Result& result) const {
    const auto module = modules_(browserID);
    if (!module) {
        for (const auto& change : changes) {
            result.failures.push_back({change.after, kNotInstalled});
        }
        return;
    }
    std::vector<const Change*> rewrites;
    std::vector<const Change*> additions;
    std::vector<cookies::DAHTTPCookie> rewritten;
    std::vector<cookies::DAHTTPCookie> inserted;
    for (const auto& change : changes) {
        (change.before ? rewrites : additions).push_back(&change);
        (change.before ? rewritten : inserted).push_back(change.after);
    }
    const auto rewriteOutcomes =
        rewritten.empty() ? std::vector<cookies::DAChangeOutcome>() : module->rewriteCookies(rewritten);
    for (std::size_t i = 0; i < rewrites.size() && i < rewriteOutcomes.size(); ++i) {
        const auto& outcome = rewriteOutcomes[i];
        if (outcome.isChanged()) {
            applied.previous.push_back(*rewrites[i]->before);
            ++result.changed;
        } else {
            result.failures.push_back({rewrites[i]->after, outcome.isFailed() ? outcome.reason() : kGone});
        }
    }
    const auto insertOutcomes =
        inserted.empty() ? std::vector<cookies::DAChangeOutcome>() : module->setCookies(inserted);
    for (std::size_t i = 0; i < additions.size() && i < insertOutcomes.size(); ++i) {
        const auto& outcome = insertOutcomes[i];
        if (outcome.isChanged()) {
            applied.added.push_back(additions[i]->after);
            ++result.changed;
        } else {
            result.failures.push_back(
                {additions[i]->after, outcome.isFailed() ? outcome.reason() : kPresent});
        }
    }
}

DACookieRewrite::Result DACookieRewrite::undo(const DALastChange::Record& record) const {
    Result result;
    std::vector<cookies::DAHTTPCookie> all = record.previous;
    all.insert(all.end(), record.added.begin(), record.added.end());
    if (all.empty()) {
        return result;
    }
    if (!prepare_(all)) {
        result.refusal = "The undo was cancelled, or the cookie stores could not be copied first.";
        return result;
    }
    const auto identity = [](const cookies::DAHTTPCookie& cookie) { return cookie; };
    auto previousByBrowser = byBrowser(record.previous, identity);
    auto addedByBrowser = byBrowser(record.added, identity);
    DALastChange::Record left{DALastChange::Kind::Rewriting, {}, {}, {}, {}};
    const cookies::DACookieStoreWrite::BusyScope busyStores;
    // Each part answers what is left of it for another try.
    using Outcomes = std::vector<cookies::DAChangeOutcome>;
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
        undoPart(group, module ? module->rewriteCookies(group) : Outcomes(), left.previous);
    }
    for (const auto& [browserID, group] : addedByBrowser) {
        const auto module = modules_(browserID);
        undoPart(group, module ? module->deleteExactCookies(group) : Outcomes(), left.added);
    }
    if (!DALastChange(dataFolder_).replace(left)) {
        cookies::Log::message("DACookieRewrite", "The undo record could not be updated after the undo.");
    }
    return result;
}

} // namespace quillmoor
