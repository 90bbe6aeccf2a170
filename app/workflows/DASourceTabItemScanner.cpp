#include "DASourceTabItemScanner.h"

#include "DACookieFilter.h"
#include "DASourceTabItemValues.h"

namespace quillmoor {

DASourceTabItemScanner::DASourceTabItemScanner(const cookies::DACookieFilter& filter,
                                               const std::vector<DASmartCleaningRule>& rules,
                                               ListStatusLookUp listStatus)
    : filter_(filter), listStatus_(std::move(listStatus)) {
    for (const auto& rule : rules) {
        rules_.emplace_back(rule, DAPredicate::predicateWithFormat(rule.predicate()));
    }
}

void DASourceTabItemScanner::scan(DASourceTabItem& item, bool full) const {
    item.isReady = false;
    // The history marks depend on the domain only: a quick scan after a
    // cookie came or went keeps them; a full scan reads them before the rules
    // run, so a rule about visited or bookmarked domains sees them.
    if (full) {
        item.visited = history_.visited && history_.visited(item.domain());
        item.bookmarked = history_.bookmarked && history_.bookmarked(item.domain());
    }
    item.tracks = false;
    item.numberOfTrackingCookies = 0;
    // The login and secure marks are only ever set here, never cleared.
    for (const auto& cookie : item.cookies()) {
        if (filter_.isAdCookie(cookie) || filter_.isFlashCookie(cookie)) {
            item.tracks = true;
            ++item.numberOfTrackingCookies;
        }
        if (filter_.isLoginCookie(cookie)) {
            item.hasLoginCookies = true;
        }
        if (cookie.isSecure()) {
            item.secure = true;
        }
    }

    item.setSmartCleaningRule(std::nullopt);
    DASourceTabItemValues::LookUps lookUps;
    lookUps.listStatus = [this](const std::string& domain) { return listStatus(domain); };
    lookUps.visitCount = history_.visitCount;
    const auto values = DASourceTabItemValues::make(item, lookUps);
    for (const auto& [rule, predicate] : rules_) {
        if (predicate && predicate->evaluateWithObject(values)) {
            item.setSmartCleaningRule(rule);
            break;
        }
    }
    item.isReady = true;
}

} // namespace quillmoor
