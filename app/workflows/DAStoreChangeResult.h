#pragma once

#include "DAHTTPCookie.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// What one run of changes to the browsers' stores did, handed back by the
// run itself: the cookies it changed, and those it could not change with
// the reason (the rest were already as asked). Every message and exit status
// of a writing command is made from it.
struct DAStoreChangeResult {
    // A cookie the run could not change, and why.
    struct Failure {
        cookies::DAHTTPCookie cookie;
        std::string reason;
    };
    // Why nothing was changed at all, when the change was refused before
    // the first store was touched (its undo record could not be written).
    std::optional<std::string> refusal;
    // The cookies that left their store (a removal) or entered it (an
    // insertion) in this run.
    std::vector<cookies::DAHTTPCookie> changed;
    std::vector<Failure> failures;

    std::size_t count() const { return changed.size(); }
    bool refused() const { return refusal.has_value(); }
    // A result that changed nothing because of `reason`.
    static DAStoreChangeResult refusedBecause(std::string reason);
};

} // namespace quillmoor
