#pragma once

#include "DACookieBrowser.h"
#include "DACookieCopyPlan.h"
#include "DACookieInsertion.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quillmoor {

// Copies cookies into another browser's store (a signed-in session moving
// from Firefox to Chromium) as one change that undo takes back: cookies the
// target holds under the same key are skipped, or replaced when asked;
// cookies it cannot keep as they are (a container, a partition where it has
// none) are skipped with the reason. The
// copy changes the target whole or not at all: the undo record is written
// before the store changes, and a write that fails takes back what was done.
class DACookieCopy {
  public:
    struct Result {
        enum class Status { Copied, Refused, Cancelled, Failed };
        Status status = Status::Copied;
        std::size_t copied = 0;
        std::size_t skipped = 0;
        // The cookies left out, and why.
        std::vector<DACookieCopyPlan::Skip> skips;
        // How many of the skips the target holds already.
        std::size_t held() const;
        // How many of the skips a browser would refuse.
        std::size_t refused() const;
        // Each reason of the other skips with how many it left out, in the
        // order the reasons first came up.
        std::vector<std::pair<std::string, std::size_t>> skipReasons() const;
        std::size_t replaced = 0;
        // Why nothing was copied (refused or failed).
        std::string reason;
        // The cookies the target's store did not take, and why.
        std::vector<DACookieBrowser::Failure> failures;
        // After a failure: the target is as before (else the undo record
        // keeps what is left to take back).
        bool restored = true;
    };

    // The source browser's cookies of the groups of some domains (a domain
    // stands for its group, subdomains included), and the domains that have
    // none in it.
    struct Selection {
        std::vector<cookies::DAHTTPCookie> cookies;
        std::vector<std::string> missing;
    };
    static Selection select(const DACookieBrowser& browser, const std::vector<std::string>& domains,
                            long sourceBrowserID);

    // The browser must outlive the copy; the insertion is the program's path
    // into the stores (running-browser question, store backups).
    DACookieCopy(DACookieBrowser& browser, DACookieInsertion insertion)
        : browser_(browser), insertion_(std::move(insertion)) {}

    // Whether the copies join the browser's lists afterwards (a window shows
    // them; a command that ends with the copy need not read the store again).
    void setShowsCopies(bool shows) { showsCopies_ = shows; }

    // Copies the cookies (of any other browser) into the target's store.
    Result copy(const std::vector<cookies::DAHTTPCookie>& cookies, long targetBrowserID, bool replace);

  private:
    // The target's cookies of the groups the cookies belong to, read from its store.
    std::optional<std::vector<cookies::DAHTTPCookie>>
    targetCookies(const std::vector<cookies::DAHTTPCookie>& cookies, long targetBrowserID) const;
    // Writes the plan after its undo record; fails whole.
    Result write(const DACookieCopyPlan& plan);
    // Takes back a failed write; the record before the copy returns when it did.
    void takeBack(Result& result, const std::vector<cookies::DAHTTPCookie>& added,
                  const std::vector<cookies::DAHTTPCookie>& removed);
    // The copied cookies join the lists as the target's store now holds them.
    void showCopies(const std::vector<cookies::DAHTTPCookie>& written);

    DACookieBrowser& browser_;
    DACookieInsertion insertion_;
    std::optional<DAChangeJournal> journal_;
    bool showsCopies_ = true;
};

} // namespace quillmoor
