#pragma once

#include "DACookieBrowser.h"

#include <cstddef>
#include <vector>

namespace quillmoor {

// Takes a copy back out of its target store: the target's own records of the
// copied cookies leave it (counted nowhere as removed), then the cookies the
// copy replaced, and those the removal took with them, go back. Undo runs it,
// and so does a copy that failed part-way.
class DACookieCopyReversal {
  public:
    struct Outcome {
        // Everything is as before the copy.
        bool complete = false;
        std::size_t withdrawn = 0;
        std::size_t putBack = 0;
        // What is still to do: copies still in their store, cookies not yet back.
        std::vector<cookies::DAHTTPCookie> added;
        std::vector<cookies::DAHTTPCookie> removed;
        // The cookies the failing step could not change, and why.
        std::vector<DACookieBrowser::Failure> failures;
    };

    // The browser must outlive the reversal.
    explicit DACookieCopyReversal(DACookieBrowser& browser) : browser_(browser) {}

    // `added` names the copies as they were made, `removed` what left the
    // target because of them. Nothing is put back while a copy could not
    // leave (it would keep the place of what it replaced).
    Outcome reverse(const std::vector<cookies::DAHTTPCookie>& added,
                    const std::vector<cookies::DAHTTPCookie>& removed);

    // The target stores' own records of the copies, read from the stores;
    // nothing when a store cannot be read.
    std::optional<std::vector<cookies::DAHTTPCookie>>
    recordsInStores(const std::vector<cookies::DAHTTPCookie>& copies) const;

  private:
    DACookieBrowser& browser_;
};

} // namespace quillmoor
