#pragma once

#include "DABrowserInstance.h"
#include "DAHTTPCookie.h"
#include "DALastChange.h"
#include "DAStoreChangeResult.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class DACookieFilter;
} // namespace cookies

namespace quillmoor {

class DACookieBrowser;

// Changes cookies in place in their browsers' own stores — a new value,
// expiry, flags or same-site policy, or a cookie added — as one step the
// user can undo. Nothing here removes a cookie the user had: the change is
// counted nowhere as a removal.
//
// Its steps are ordered so that any of them may fail, or the process be
// killed, without losing a cookie: the stores are copied first (and running
// browsers asked about), then the undo record names every cookie as it was
// and every cookie to add, then each store makes its changes in batched
// transactions; at the end the record keeps only what really changed.
//
// The work is synchronous and touches the stores: run it off the window
// thread.
class DACookieRewrite {
  public:
    // One cookie's change: `before` is the cookie as its store holds it (none
    // for a cookie to add); `after` is what the store is to hold, with the
    // same domain, name, path and browser.
    struct Change {
        std::optional<cookies::DAHTTPCookie> before;
        cookies::DAHTTPCookie after;
    };
    using Failure = DAStoreChangeResult::Failure;
    struct Result {
        // The cookies that changed (undoing: that were put back).
        std::size_t changed = 0;
        // Undoing: the cookies put back or taken out, one each.
        std::vector<cookies::DAHTTPCookie> undone;
        std::vector<Failure> failures;
        // Why nothing was changed at all, when nothing was tried.
        std::optional<std::string> refusal;
        bool succeeded() const { return !refusal && failures.empty(); }
    };

    // Asks about running browsers and copies the stores of the cookies;
    // false when declined or a copy failed (nothing may change then).
    using Prepare = std::function<bool(const std::vector<cookies::DAHTTPCookie>&)>;
    // The installed module of a browser ID; null when none.
    using ModuleLookup = std::function<cookies::DABrowserInstancePtr(long browserID)>;

    // With a filter, its watching of the stores pauses while the stores are
    // written, and the cookies that enter them are not new to it.
    DACookieRewrite(Prepare prepare, ModuleLookup modules, std::filesystem::path dataFolder,
                    cookies::DACookieFilter* filter = nullptr);
    // Through a cookie browser's modules, store copies and data folder (the
    // browser must outlive the result).
    static DACookieRewrite throughBrowser(DACookieBrowser& browser);

    // Makes the changes, as one undo step.
    Result perform(const std::vector<Change>& changes) const;
    // Undoes a rewrite's record: every cookie gets back what it had, every
    // added cookie leaves its store again. What cannot be undone stays in
    // the record for another try; the record goes once all is undone.
    Result undo(const DALastChange::Record& record) const;

  private:
    // Makes one browser's part of the changes, the changes at `indices`;
    // marks in `done` each that its store took.
    void apply(long browserID, const std::vector<Change>& changes, const std::vector<std::size_t>& indices,
               std::vector<char>& done, Result& result) const;

    Prepare prepare_;
    ModuleLookup modules_;
    std::filesystem::path dataFolder_;
    cookies::DACookieFilter* filter_;
};

} // namespace quillmoor
