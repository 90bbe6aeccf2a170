#pragma once

#include "DAHTTPCookie.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace quillmoor {

class DACookieBrowser;

// How an import puts cookies into the browsers' stores: the program's own
// insertion path, so that running browsers are asked about, stores are
// copied first and the insertion can be undone.
struct DACookieInsertion {
    // Asks about running browsers and keeps copies of the stores; false when
    // the user declines or a copy fails, and then nothing may change.
    std::function<bool(const std::vector<cookies::DAHTTPCookie>&)> prepare;
    // Inserts the cookies; answers how many the stores hold afterwards (those
    // that entered and those that were there already).
    std::function<std::size_t(const std::vector<cookies::DAHTTPCookie>&)> insert;

    // The insertion path of a cookie browser (which must outlive the result).
    static DACookieInsertion throughBrowser(DACookieBrowser& browser);
};

} // namespace quillmoor
