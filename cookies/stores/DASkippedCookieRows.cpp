/*
 * Gathers skipped rows by reason text: add counts each reason and keeps the first row's name and
 * host, addAlwaysSaid additionally marks the reason to be reported as a read problem, and log
 * writes one line per reason in the map's sorted order.
 */
#include "DASkippedCookieRows.h"

#include "DACookieStoreReadProblem.h"
#include "Log.h"

#include <fmt/format.h>

namespace cookies {

void DASkippedCookieRows::add(const std::string& reason, const std::string& name, const std::string& host) {
    auto& entry = reasons_[reason];
    // The post-increment lets only a reason's first row set `first`; later rows just raise the
    // count.
    if (entry.count++ == 0) {
        entry.first = fmt::format("\"{}\" of {}", name, host);
    }
}

void DASkippedCookieRows::addAlwaysSaid(const std::string& reason, const std::string& name,
                                        const std::string& host) {
    add(reason, name, host);
    reasons_[reason].alwaysSaid = true;
}

void DASkippedCookieRows::log(const std::string& className, const std::string& browserName) const {
    for (const auto& [reason, entry] : reasons_) {
        const auto line = fmt::format("Skipped {} cookie(s) of {}'s cookie database that {} (first: {})",
                                      entry.count, browserName, reason, entry.first);
        if (entry.alwaysSaid) {
            DACookieStoreReadProblem::report(className, browserName, line);
        } else {
            Log::message(className, line);
        }
    }
}

} // namespace cookies
