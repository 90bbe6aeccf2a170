#pragma once

#include "DAApplicationStore.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor {

class DADataKey;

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

    // How long a damaged store set aside is kept at least, and how many of
    // the newest are kept whatever their age.
    static constexpr auto kDamagedCopyAge = std::chrono::hours(24 * 30);
    static constexpr std::size_t kDamagedCopiesKept = 3;
    // The stores set aside ("….damaged-<time>", "….replaced-<time>") hold
    // the user's cookie values: each file of them is sealed whole with the
    // data key (those of earlier versions on the first start with the key),
    // and damaged ones older than a month are removed, the newest three
    // kept. What cannot be sealed now stays as it is, to be sealed later.
    void sealSetAsideStores();
    // Removes the damaged stores set aside (with their journal files) that
    // are older than `kDamagedCopyAge` by their file time, except the
    // `kDamagedCopiesKept` newest. Answers how many were removed.
    std::size_t
    pruneDamagedStores(std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

  private:
    // Renames the store and its journal files to "<name>.damaged-<time>".
    bool putDamagedStoreAside(std::string* error);
    // Renames the file (and journal files) in the folder to
    // "<name>.<why>-<time>", numbered when taken; never replaces a file.
    bool putAside(const std::string& name, const std::string& why, std::string* error,
                  std::optional<std::filesystem::path>* kept);

    // Seals the file whole in its place, unless it is sealed already; with
    // `setAsideNow` its file time becomes the present (the age counts from
    // being set aside), else it keeps its time.
    bool sealWhole(const std::filesystem::path& file, DADataKey& key, bool setAsideNow, std::string* problem);

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> keptAside_;
    std::optional<std::filesystem::path> keptLastGood_;
};

} // namespace quillmoor
