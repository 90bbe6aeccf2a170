#include "DASkippedCookieRows.h"

#include "Log.h"

#include <fmt/format.h>

namespace cookies {

void DASkippedCookieRows::add(const std::string& reason, const std::string& name, const std::string& host) {
    auto& entry = reasons_[reason];
    if (entry.count++ == 0) {
        entry.first = fmt::format("\"{}\" of {}", name, host);
    }
}

void DASkippedCookieRows::log(const std::string& className, const std::string& browserName) const {
    for (const auto& [reason, entry] : reasons_) {
        Log::message(className,
                     fmt::format("Skipped {} cookie(s) of {}'s cookie database that {} (first: {})",
                                 entry.count, browserName, reason, entry.first));
    }
}

} // namespace cookies
