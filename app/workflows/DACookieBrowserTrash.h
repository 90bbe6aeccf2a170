#pragma once

#include "DACookieBrowser.h"
#include "DACookieTrash.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Deleting domain groups by hand. A trashed group's cookies are removed from
// the browsers' stores and the group, with its cookies, waits in the trash:
// restoring it puts its cookies back into their browsers; emptying the trash
// forgets them for good.
class DACookieBrowserTrash : private DACookieTrashDelegate {
  public:
    static constexpr const char* kShouldRemoveSecureCookiesAlert = "kShouldRemoveSecureCookiesAlert";

    explicit DACookieBrowserTrash(DACookieBrowser& browser);

    // What trashing did: the domains trashed (at least one of their cookies
    // left the browsers) and the removal of their cookies, with the cookies
    // that stayed in the browsers and why, or why nothing was removed.
    struct Trashing {
        std::vector<std::string> trashed;
        DAStoreChangeResult removal;
    };
    // Asks about groups holding logins or protected by a keeping rule, then
    // stores the rest in the trash and removes their cookies from the
    // browsers. Nothing when the trash could not be read (problem()) or the
    // stores could not be prepared (said).
    std::optional<Trashing> trashObjects(const std::vector<DACookieBrowser::Group>& groups);
    // What putting a domain back did: the cookies now in the browsers, and
    // those that could not go back (with why) and stay in the trash.
    struct Restoration {
        std::string domain;
        std::vector<cookies::DAHTTPCookie> returned;
        std::vector<DAStoreChangeResult::Failure> left;
        // False when the entry could not be brought up to date (the data
        // folder is full or read-only): the cookies are back in the browsers
        // and still in the trash.
        bool trashUpdated = true;
    };
    // Puts the newest trashed group of the domain back: its cookies enter
    // the stores first, then the entry leaves the trash (or keeps those that
    // failed). Nothing when the trash has no group of that domain or the
    // stores could not be prepared.
    std::optional<Restoration> restoreObjectFromTrash(const std::string& domain);
    bool holds(const std::string& domain);
    // Answers how many groups were forgotten.
    std::size_t emptyTrash();
    std::vector<DASourceTabItem> contents();
    // Why the last call could not read or write the trash's sealed entries
    // (the data key cannot be had, a seal does not open); empty when it could.
    const std::string& problem() const { return problem_; }

  private:
    // A newer group of a domain replaces the one in the trash (which it
    // holds, merged).
    bool shouldItemBeReplacedWithItem(DACookieTrash&, const DASourceTabItem&,
                                      const DASourceTabItem&) override {
        return true;
    }
    // Whether the user agrees to trash a group that needs asking.
    bool confirm(const DASourceTabItem& group);
    // After the removal: entries lose the cookies still in the browsers.
    // Answers the domains at least one of whose asked cookies left.
    std::vector<std::string> keepOnlyWhatLeft(const std::vector<DASourceTabItem>& batch,
                                              const std::vector<cookies::DAHTTPCookie>& asked,
                                              const DAStoreChangeResult& removal);

    DACookieBrowser& browser_;
    DACookieTrash trash_;
    std::string problem_;
};

} // namespace quillmoor
