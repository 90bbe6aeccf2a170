#pragma once

#include "DAHTTPCookie.h"
#include "DAStoreChangeResult.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

class DACookieBrowser;

// How an import or a copy puts cookies into the browsers' stores: the
// program's own insertion path, so that running browsers are asked about,
// stores are copied first and the insertion can be undone.
struct DACookieInsertion {
    // What an insertion did with the cookies it was given.
    struct Counts {
        // Put into a store.
        std::size_t entered = 0;
        // Held by their store already (a cookie of the same key): left as it was.
        std::size_t present = 0;
        // Not put into their store: refused by it, or by a refusal of the
        // whole insertion.
        std::size_t failed = 0;
        // The cookies their store refused, and why.
        std::vector<DAStoreChangeResult::Failure> failures;
        // Why nothing was inserted at all, when it was refused before the first write.
        std::optional<std::string> refusal;
    };

    // Asks about running browsers and keeps copies of the stores; false when
    // the user declines or a copy fails, and then nothing may change.
    std::function<bool(const std::vector<cookies::DAHTTPCookie>&)> prepare;
    std::function<Counts(const std::vector<cookies::DAHTTPCookie>&)> insert;

    // The insertion path of a cookie browser (which must outlive the
    // result), for a change that records itself for undo (a copy).
    static DACookieInsertion throughBrowser(DACookieBrowser& browser);
    // The same as a change of its own (an import): the cookies a store does
    // not hold yet are recorded before they go in, and undo takes out those
    // that went in.
    static DACookieInsertion recordedThroughBrowser(DACookieBrowser& browser);
};

} // namespace quillmoor
