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

    // Asks about groups holding logins or protected by a keeping rule, then
    // stores the rest in the trash and removes their cookies from the
    // browsers. Answers the domains trashed; nothing when the stores could not
    // be prepared (said).
    std::optional<std::vector<std::string>> trashObjects(const std::vector<DACookieBrowser::Group>& groups);
    // Puts a trashed group's cookies back; nothing when the trash has no group
    // of that domain.
    std::optional<DASourceTabItem> restoreObjectFromTrash(const std::string& domain);
    // Answers how many groups were forgotten.
    std::size_t emptyTrash();
    std::vector<DASourceTabItem> contents();

  private:
    // A newer group of a domain replaces the one in the trash (which it
    // holds, merged).
    bool shouldItemBeReplacedWithItem(DACookieTrash&, const DASourceTabItem&,
                                      const DASourceTabItem&) override {
        return true;
    }
    // Whether the user agrees to trash a group that needs asking.
    bool confirm(const DASourceTabItem& group);

    DACookieBrowser& browser_;
    DACookieTrash trash_;
};

} // namespace quillmoor
