#pragma once

#include "DACookieRewrite.h"
#include "DAHTTPCookie.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cookies {
class DACookieFilter;
}

namespace quillmoor {

// Shorter lifetimes for long-lived cookies: every persistent cookie that
// would live longer than a number of days from now gets exactly that many
// days (to the second). Session cookies, cookies that end sooner and those
// the caller spares (keeplisted domains, say) stay as they are.
class DACookieLifetimeCap {
  public:
    // The preference holding the days of the scheduled cap.
    static constexpr const char* kCookieLifetimeCapDays = "kCookieLifetimeCapDays";
    // Whether a cookie stays as it is whatever its lifetime.
    using Spared = std::function<bool(const cookies::DAHTTPCookie&)>;

    // The limit of a cap of `days` from `now`, in whole seconds (every store
    // holds it exactly).
    static cookies::Date limit(int days, cookies::Date now);
    // The changes the cap makes to the cookies, in their order.
    static std::vector<DACookieRewrite::Change> changes(const std::vector<cookies::DAHTTPCookie>& cookies,
                                                        int days, cookies::Date now, const Spared& spared);
    // Spares the cookies of keeplisted domains (`listStatuses`: each listed
    // domain's status) and, when `trackingOnly` is given, every cookie it
    // does not classify as tracking.
    static Spared sparing(std::unordered_map<std::string, int> listStatuses,
                          const cookies::DACookieFilter* trackingOnly);
    // The changes over the stores of the modules, each read once; a store
    // that cannot be read is named in `unreadable` and left out.
    static std::vector<DACookieRewrite::Change>
    changesInStores(const std::vector<cookies::DABrowserInstancePtr>& modules, int days, cookies::Date now,
                    const Spared& spared, std::vector<std::string>& unreadable);
};

} // namespace quillmoor
