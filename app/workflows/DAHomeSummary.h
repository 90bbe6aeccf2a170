#pragma once

#include "DAApplicationStore.h"
#include "Date.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class DACookieFilter;
}

namespace quillmoor {

class DACookieBrowser;

// The user's own situation as the shipped home page shows it: cookies and
// tracking cookies per browser, what one-click cleaning would remove, the
// last cleaning, the definitions in use and the next scheduled run.
struct DAHomeSummary {
    struct Browser {
        std::string name;
        std::size_t cookies = 0;
        std::size_t trackingCookies = 0;
    };
    std::vector<Browser> browsers;
    std::size_t domains = 0;
    std::size_t cookies = 0;
    std::size_t trackingCookies = 0;
    std::size_t cookiesToClean = 0;
    std::optional<cookies::Date> lastCleaning;
    std::string definitionsVersion;
    // "NAME: when it runs next", for the schedule due first.
    std::string nextScheduledRun;

    // One pass over the loaded browser's groups, one look at the store.
    static DAHomeSummary of(const DACookieBrowser& browser, const cookies::DACookieFilter& filter,
                            std::shared_ptr<DAApplicationStore> store, cookies::Date now);
    // The texts the page shows, already formatted and translated.
    nlohmann::json json() const;
};

} // namespace quillmoor
