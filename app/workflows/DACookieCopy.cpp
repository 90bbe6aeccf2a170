/*
 * Copies cookies into a target browser's store as one step that undo can take back. copy reads the
 * target's current cookies of the same domain groups with targetCookies and has
 * DACookieCopyPlan::make work out what to copy, skip and replace. It then asks the insertion to
 * prepare for every cookie that will be written or removed. write records the undo step before
 * withdrawing the replaced cookies and inserting the copies; if either fails, takeBack reverses
 * the work and either drops the undo record or rewrites it with what is left. showCopies can then
 * add the copies to the browser's lists.
 */
#include "DACookieCopy.h"

#include "DACookieCopyReversal.h"
#include "DACookieStoreWrite.h"
#include "DALastChange.h"
#include "DATranslation.h"
#include "DomainTools.h"

#include "Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace quillmoor {

namespace {

// The group a cookie is compared by: DomainTools' host of the set-for host, or that host itself
// when DomainTools gives none.
std::string groupOf(const cookies::DAHTTPCookie& cookie) {
    const std::string host = DACookieCopyPlan::hostOf(cookie);
    return cookies::DomainTools::host(host).value_or(host);
}

// first is taken by value, so appending leaves the caller's vector alone; this gives prepare the
// copies and the replaced cookies as one list.
std::vector<cookies::DAHTTPCookie> joined(std::vector<cookies::DAHTTPCookie> first,
                                          const std::vector<cookies::DAHTTPCookie>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

std::size_t DACookieCopy::Result::held() const {
    return static_cast<std::size_t>(
        std::count_if(skips.begin(), skips.end(), [](const auto& skip) { return skip.held; }));
}

std::size_t DACookieCopy::Result::refused() const {
    return static_cast<std::size_t>(
        std::count_if(skips.begin(), skips.end(), [](const auto& skip) { return skip.refused; }));
}

// Held skips are left out here because held() counts them. The others are counted by reason text
// with a linear search, in first-seen order: reasons A, B, A give [(A,2),(B,1)].
std::vector<std::pair<std::string, std::size_t>> DACookieCopy::Result::skipReasons() const {
    std::vector<std::pair<std::string, std::size_t>> reasons;
    for (const auto& skip : skips) {
        if (skip.held) {
            continue;
        }
        auto found = std::find_if(reasons.begin(), reasons.end(),
                                  [&](const auto& counted) { return counted.first == skip.reason; });
        if (found == reasons.end()) {
            reasons.emplace_back(skip.reason, 1);
        } else {
            ++found->second;
        }
    }
    return reasons;
}

// A domain with no group, or whose group holds no cookie of the source browser, goes to missing.
// Otherwise its cookies are appended only the first time its group's domain is seen.
DACookieCopy::Selection DACookieCopy::select(const DACookieBrowser& browser,
                                             const std::vector<std::string>& domains, long sourceBrowserID) {
    Selection selection;
    // Two domains of one group name its cookies once.
    std::unordered_set<std::string> groups;
    for (const auto& domain : domains) {
        const auto group = browser.groupWithDomain(domain);
        std::vector<cookies::DAHTTPCookie> found;
        if (group) {
            for (const auto& cookie : group->cookies()) {
                if (cookie.browserID() == sourceBrowserID) {
                    found.push_back(cookie);
                }
            }
        }
        if (found.empty()) {
            selection.missing.push_back(domain);
        } else if (groups.insert(group->domain()).second) {
            selection.cookies.insert(selection.cookies.end(), found.begin(), found.end());
        }
    }
    return selection;
}

std::optional<std::vector<cookies::DAHTTPCookie>>
DACookieCopy::targetCookies(const std::vector<cookies::DAHTTPCookie>& cookies, long targetBrowserID) const {
    // An unknown target browser gives nothing, which copy reports as refused.
    const auto module = browser_.filterModuleWithBrowserID(targetBrowserID);
    if (!module) {
        return std::nullopt;
    }
    std::unordered_set<std::string> groups;
    for (const auto& cookie : cookies) {
        groups.insert(groupOf(cookie));
    }
    try {
        // The store as it is now, not as it was when the lists were read.
        auto all = module->cookies();
        // Keeps only the target cookies whose group matches a source cookie's group, so the plan
        // sees every key a copy could collide with.
        std::erase_if(all, [&](const auto& cookie) { return !groups.contains(groupOf(cookie)); });
        return all;
    } catch (const std::exception& e) {
        cookies::Log::line(fmt::format("[DACookieCopy] The cookies of {} could not be read: {}",
                                       module->name().value_or("the browser"), e.what()));
        return std::nullopt;
    }
}

DACookieCopy::Result DACookieCopy::copy(const std::vector<cookies::DAHTTPCookie>& cookies,
                                        long targetBrowserID, bool replace) {
    Result result;
    const auto module = browser_.filterModuleWithBrowserID(targetBrowserID);
    // The module is checked first so the reason can tell "no such browser" apart from "store
    // unreadable".
    const auto target = module ? targetCookies(cookies, targetBrowserID) : std::nullopt;
    if (!target) {
        result.status = Result::Status::Refused;
        result.reason = module ? trf("The cookies of {} could not be read, so nothing was copied.",
                                     module->name().value_or(""))
                               : tr("No installed browser takes the cookies.");
        return result;
    }
    const DACookieCopyPlan::Target into{targetBrowserID, module->name().value_or(""),
                                        module->keepsPartitionedCookies(), module->keepsContainerCookies()};
    const auto plan = DACookieCopyPlan::make(cookies, *target, into, replace);
    result.skipped = plan.skipped.size();
    result.skips = plan.skipped;
    // When every cookie was skipped, the status stays Copied with zero copied, and no undo record
    // is made.
    if (plan.copies.empty()) {
        return result;
    }
    // prepare also sees the cookies to be removed. False means the copy was cancelled before any
    // change.
    if (!insertion_.prepare(joined(plan.copies, plan.replaced))) {
        result.status = Result::Status::Cancelled;
        result.reason = tr("The copy was cancelled; nothing was copied.");
        return result;
    }
    // write starts a fresh Result, so the plan's skip figures are carried over afterwards.
    auto written = write(plan);
    written.skipped = result.skipped;
    written.skips = std::move(result.skips);
    return written;
}

DACookieCopy::Result DACookieCopy::write(const DACookieCopyPlan& plan) {
    Result result;
    // The removals, the insertions and a taking back wait once for a busy store.
    const cookies::DACookieStoreWrite::BusyScope busyStores;
    const auto& removed = plan.replaced;
    // The undo record comes first: without it nothing changes.
    DALastChange::Record step{DALastChange::Kind::Copying,
                              DALastChange::grouped(removed),
                              {},
                              {},
                              DALastChange::grouped(plan.copies)};
    // The journal sits beside the store's file. emplace replaces any journal left by an earlier
    // copy on this object.
    journal_.emplace(browser_.store()->file().parent_path());
    // If begin fails, the store is still untouched. The reason includes the journal's own problem
    // when it gives one.
    if (!journal_->begin(step)) {
        result.status = Result::Status::Refused;
        result.reason =
            journal_->problem().empty()
                ? tr("The copy could not be recorded for undo (is the disk full?), so no cookie was copied.")
                : trf("The copy could not be recorded for undo, so no cookie was copied: {}.",
                      journal_->problem());
        return result;
    }
    // What the copies replace leaves first.
    if (!removed.empty()) {
        // If any withdrawal fails, takeBack has nothing added to undo, only the replaced cookies
        // to put back.
        if (auto withdrawal = browser_.withdrawCookies(removed); !withdrawal.failures.empty()) {
            result.failures = std::move(withdrawal.failures);
            takeBack(result, {}, removed);
            return result;
        }
    }
    const auto& entering = plan.copies;
    // If an insertion fails, takeBack gets every planned copy as added and every replaced cookie
    // as removed.
    if (auto counts = insertion_.insert(entering); !counts.failures.empty()) {
        result.failures = std::move(counts.failures);
        takeBack(result, plan.copies, removed);
        return result;
    }
    // The undo record is completed only after both store changes succeeded.
    journal_->finish(std::move(step));
    if (showsCopies_) {
        showCopies(entering);
    }
    result.copied = plan.copies.size();
    result.replaced = plan.replaced.size();
    return result;
}

void DACookieCopy::takeBack(Result& result, const std::vector<cookies::DAHTTPCookie>& added,
                            const std::vector<cookies::DAHTTPCookie>& removed) {
    // The status is Failed whatever the reversal achieves; restored tells whether the target is
    // back as it was.
    result.status = Result::Status::Failed;
    result.reason = tr("The browser's store did not take every cookie, so nothing was copied.");
    const auto outcome = DACookieCopyReversal(browser_).reverse(added, removed);
    result.restored = outcome.complete;
    // Taken back whole, the copy changed nothing; else the record keeps what is left.
    const bool recorded = outcome.complete
                              ? journal_->abandon()
                              : journal_->finish(DALastChange::Record{DALastChange::Kind::Copying,
                                                                      DALastChange::grouped(outcome.removed),
                                                                      {},
                                                                      {},
                                                                      DALastChange::grouped(outcome.added)});
    if (!outcome.complete) {
        cookies::Log::line(fmt::format(
            "[DACookieCopy] The failed copy could not be taken back whole: {} copies are still in "
            "the store and {} cookies are not back; undo takes them back.",
            outcome.added.size(), outcome.removed.size()));
    }
    // A record that could not be updated is only logged; the result keeps its failure.
    if (!recorded) {
        cookies::Log::line("[DACookieCopy] The undo record could not be brought up to date.");
    }
}

void DACookieCopy::showCopies(const std::vector<cookies::DAHTTPCookie>& written) {
    // Reads the copies back as the store holds them; when they cannot be read, the lists stay as
    // they are.
    const auto records = DACookieCopyReversal(browser_).recordsInStores(written);
    if (!records) {
        return;
    }
    for (auto& group : DALastChange::grouped(*records)) {
        browser_.insertGroup(std::move(group));
    }
}

} // namespace quillmoor
