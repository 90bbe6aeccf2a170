#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillmoor {

class DADataKey;

// Copies of browser cookie stores taken before the program first changes
// them in a run, so a bad clean can be undone by hand after the process has
// ended. Each run gets a folder of its own under the backup folder, named
// after its start time; only the newest runs are kept.
//
// The copies hold every cookie value of the stores, so each file of them is
// sealed with the data key ("<file name>.sealed"); `unseal` gives back the
// plain files.
class DAStoreBackup {
  public:
    static constexpr std::size_t kRunsKept = 5;
    static constexpr std::string_view kSealedSuffix = ".sealed";
    // The backup folder's name in the program's data folder.
    static constexpr const char* kFolderName = "Store Backups";

    // `folder` holds the runs' folders; the run's folder is made on the first
    // copy. The key must outlive the backup.
    DAStoreBackup(std::filesystem::path folder, DADataKey& key);

    // Copies the store (a file with its journal files beside it, or a folder)
    // into "<run folder>/<browser name>/", once per store and run, each file
    // sealed. Answers the copy's folder; nothing, with the reason in `error`,
    // when the copy fails (a key that cannot be had included): nothing is
    // then left of it.
    std::optional<std::filesystem::path>
    backUp(const std::string& browserName, const std::filesystem::path& store, std::string* error = nullptr);

    const std::filesystem::path& runFolder() const { return runFolder_; }

    // Seals the files earlier versions copied in the clear, in place, and
    // removes copies a killed run left unfinished. Only file names are looked
    // at when everything is sealed. Answers how many files stay unsealed
    // (the key cannot be had, a file cannot be written), each logged.
    static std::size_t sealEarlierCopies(const std::filesystem::path& folder, DADataKey& key);

  private:
    // Removes all but the newest kRunsKept run folders.
    void prune() const;

    std::filesystem::path folder_;
    DADataKey& key_;
    std::filesystem::path runFolder_;
    std::set<std::filesystem::path> copied_;
};

} // namespace quillmoor
