/*
 * Caches, per browser ID, the container names that the filter's browser module reports, so each
 * browser's module is asked only once.
 */
#include "DAContainerNames.h"

#include "DACookieFilter.h"

namespace quillmoor {

const std::map<std::int64_t, std::string>& DAContainerNames::of(long browserID) {
    auto found = names_.find(browserID);
    if (found == names_.end()) {
        // An unknown browser ID caches an empty map, so it is not looked up again.
        const auto module = filter_.instanceWithBrowserID(browserID);
        found =
            names_
                .emplace(browserID, module ? module->containerNames() : std::map<std::int64_t, std::string>())
                .first;
    }
    return found->second;
}

} // namespace quillmoor
