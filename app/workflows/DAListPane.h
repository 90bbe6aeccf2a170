#pragma once

#include "DAApplicationStore.h"
#include "DAListObject.h"
#include "UserInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// The Keeplist or Blacklist pane of the preferences: the listed domains in
// order, adding domains typed with commas between them, and removing one
// after the confirmation (which can be remembered).
class DAListPane {
  public:
    // The interface and the defaults must outlive the pane; `status` is
    // DACookieList::kKeeplist or kBlacklist.
    DAListPane(UserInterface& ui, cookies::UserDefaults& defaults, std::shared_ptr<DAApplicationStore> store,
               int status);

    // "Keeplist" or "Blacklist".
    std::string label() const;
    // The preference key that remembers the removal answer.
    std::string suppressionKey() const;

    // Reads the list again: the domains sorted by their text, each with its
    // stored site icon when there is one.
    void load();
    const std::vector<DAListObject>& rows() const { return rows_; }

    // Adds the hosts of the comma-separated pieces of `text` (pieces without
    // a host are skipped); answers the hosts added, none when nothing was.
    std::vector<std::string> add(const std::string& text);
    // Asks "Remove this domain from your ...?" and removes the row's domain
    // when the user agrees; answers whether it was removed.
    bool remove(std::size_t row);

  private:
    void sortRows();

    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    std::shared_ptr<DAApplicationStore> store_;
    int status_;
    std::vector<DAListObject> rows_;
};

} // namespace quillmoor
