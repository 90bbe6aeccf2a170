#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace quillmoor {

// Copies of browser cookie stores taken before the program first changes
// them in a run, so a bad clean can be undone by hand after the process has
// ended. Each run gets a folder of its own under the backup folder, named
// after its start time; only the newest runs are kept.
class DAStoreBackup {
  public:
    static constexpr std::size_t kRunsKept = 5;

    // `folder` holds the runs' folders; the run's folder is made on the first copy.
    explicit DAStoreBackup(std::filesystem::path folder);

    // Copies the store (a file with its journal files beside it, or a folder)
    // into "<run folder>/<browser name>/", once per store and run. Answers the
    // copy's folder; nothing, with the reason in `error`, when the copy fails.
    std::optional<std::filesystem::path>
    backUp(const std::string& browserName, const std::filesystem::path& store, std::string* error = nullptr);

    const std::filesystem::path& runFolder() const { return runFolder_; }

  private:
    // Removes all but the newest kRunsKept run folders.
    void prune() const;

    std::filesystem::path folder_;
    std::filesystem::path runFolder_;
    std::set<std::filesystem::path> copied_;
};

} // namespace quillmoor
