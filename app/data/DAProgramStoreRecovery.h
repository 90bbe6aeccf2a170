#pragma once

#include "DAApplicationStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor {

// The user's way out of a damaged program store: go back to the last good
// copy, or start afresh with empty lists. Either way the damaged files are
// kept beside, renamed, never deleted.
class DAProgramStoreRecovery {
  public:
    explicit DAProgramStoreRecovery(std::filesystem::path supportDirectory)
        : folder_(std::move(supportDirectory)) {}

    // When the last good copy was taken; nothing when there is none.
    std::optional<std::filesystem::file_time_type> lastGoodCopyDate() const;
    // Puts the last good copy in the store's place; false with the reason
    // when there is none or it cannot be put there.
    bool restoreLastGoodCopy(std::string* error);
    // Makes a new, empty store in the damaged one's place.
    bool startAfresh(std::string* error);
    // Where the damaged store was put aside, once one was.
    const std::optional<std::filesystem::path>& keptDamagedStore() const { return keptAside_; }
    // Where starting afresh put the last good copy aside, once it did.
    const std::optional<std::filesystem::path>& keptLastGoodCopy() const { return keptLastGood_; }

  private:
    // Renames the store and its journal files to "<name>.damaged-<time>".
    bool putDamagedStoreAside(std::string* error);
    // Renames the file (and journal files) in the folder to
    // "<name>.<why>-<time>", numbered when taken; never replaces a file.
    bool putAside(const std::string& name, const std::string& why, std::string* error,
                  std::optional<std::filesystem::path>* kept);

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> keptAside_;
    std::optional<std::filesystem::path> keptLastGood_;
};

} // namespace quillmoor
