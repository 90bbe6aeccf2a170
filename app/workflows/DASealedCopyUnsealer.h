#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor {

class DADataKey;

// Gives back the plain files of the sealed copies the program keeps: the
// copies of browser stores taken before a change ("Store Backups") and its
// own damaged or replaced stores set aside. The plain files go to a folder
// of the user's choosing, the owner's only; nothing is changed where the
// sealed copies are, and no file is replaced.
class DASealedCopyUnsealer {
  public:
    // The key must outlive the unsealer.
    explicit DASealedCopyUnsealer(DADataKey& key) : key_(key) {}

    struct Outcome {
        std::filesystem::path from;
        std::filesystem::path to;
        enum class Kind { Unsealed, CopiedAsItWas, Failed } kind = Kind::Failed;
        // Why it failed.
        std::string problem;
    };

    // Unseals the file, or every file of the folder, into `destination`: a
    // file as "<destination>/<its name>" ("….sealed" loses that suffix), a
    // folder's files under "<destination>/<folder name>/". A file that is
    // not sealed (copied by an earlier version) is copied as it is. Files
    // that are links or not the user's are left alone, as failures.
    std::vector<Outcome> unseal(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

  private:
    Outcome unsealFile(const std::filesystem::path& from, const std::filesystem::path& to);

    DADataKey& key_;
};

} // namespace quillmoor
