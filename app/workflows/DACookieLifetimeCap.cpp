/*
 * Computes, without writing, the expiry changes that cap cookie lifetimes. limit fixes the
 * whole-second cutoff, changes picks persistent cookies past it that are not spared, and sparing
 * builds the spare rule from keeplist statuses and an optional tracking filter. changesInStores
 * runs changes over each module's store and collects unreadable stores instead of stopping.
 */
#include "DACookieLifetimeCap.h"

#include "DACookieFilter.h"
#include "DACookieList.h"
#include "DomainTools.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <iterator>

namespace quillmoor {

cookies::Date DACookieLifetimeCap::limit(int days, cookies::Date now) {
    // Now is floored before adding; 30 days from 1000.6 gives 1000 + 2,592,000 = 2,593,000.
    return cookies::Date::fromTimeIntervalSince1970(std::floor(now.timeIntervalSince1970()) +
                                                    static_cast<double>(days) * 24 * 3600);
}

std::vector<DACookieRewrite::Change>
DACookieLifetimeCap::changes(const std::vector<cookies::DAHTTPCookie>& cookies, int days, cookies::Date now,
                             const Spared& spared) {
    const cookies::Date until = limit(days, now);
    std::vector<DACookieRewrite::Change> changes;
    for (const auto& cookie : cookies) {
        // Session cookies are skipped before expiresDate is dereferenced; a cookie ending exactly
        // at the limit is untouched, and an empty Spared spares nothing.
        if (cookie.isSessionOnly() || *cookie.expiresDate() <= until || (spared && spared(cookie))) {
            continue;
        }
        // Each change pairs the original cookie with a copy ending at the limit.
        changes.push_back({cookie, cookie.withExpiresDate(until)});
    }
    return changes;
}

DACookieLifetimeCap::Spared DACookieLifetimeCap::sparing(std::unordered_map<std::string, int> listStatuses,
                                                         const cookies::DACookieFilter* trackingOnly) {
    return [statuses = std::move(listStatuses), trackingOnly](const cookies::DAHTTPCookie& cookie) {
        // The keeplist is looked up by the host DomainTools derives, falling back to the raw
        // domain.
        const auto group = cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain());
        const auto status = statuses.find(group);
        if (status != statuses.end() && status->second == DACookieList::kKeeplist) {
            return true;
        }
        // Without a filter, only keeplisted domains are spared.
        return trackingOnly != nullptr && !trackingOnly->isAdCookie(cookie);
    };
}

std::vector<DACookieRewrite::Change>
DACookieLifetimeCap::changesInStores(const std::vector<cookies::DABrowserInstancePtr>& modules, int days,
                                     cookies::Date now, const Spared& spared,
                                     std::vector<std::string>& unreadable) {
    std::vector<DACookieRewrite::Change> all;
    for (const auto& module : modules) {
        try {
            // A module that throws is named and skipped; the other modules are still read.
            auto found = changes(module->cookies(), days, now, spared);
            std::move(found.begin(), found.end(), std::back_inserter(all));
        } catch (const std::exception& error) {
            unreadable.push_back(fmt::format("{}: {}", module->name().value_or("?"), error.what()));
        }
    }
    return all;
}

} // namespace quillmoor
