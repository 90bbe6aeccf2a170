#include "DASealedCopyUnsealer.h"

#include "DADataKey.h"
#include "DAStoreBackup.h"
#include "FileSystem.h"
#include "SealedBlob.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace quillmoor {

namespace {

// The plain file's name: a store backup's "….sealed" loses its suffix.
fs::path plainName(const fs::path& file) {
    const auto name = file.filename().string();
    const std::string_view suffix = DAStoreBackup::kSealedSuffix;
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        return name.substr(0, name.size() - suffix.size());
    }
    return name;
}

// What a sealed file was sealed for: store backups carry the suffix, the
// stores set aside in the data folder keep their names.
std::string_view purposeOf(const fs::path& file) {
    return file.filename().string().ends_with(DAStoreBackup::kSealedSuffix)
               ? DADataKey::kStoreBackupPurpose
               : DADataKey::kSetAsideStorePurpose;
}

// Why the file is not read: a link, no regular file, or another's file.
std::string untrusted(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        return "it cannot be found";
    }
    if (S_ISLNK(status.st_mode)) {
        return "it is a link";
    }
    if (!S_ISREG(status.st_mode)) {
        return "it is not a file";
    }
    if (status.st_uid != ::geteuid()) {
        return "it belongs to another user";
    }
    return {};
}

} // namespace

std::vector<DASealedCopyUnsealer::Outcome> DASealedCopyUnsealer::unseal(const fs::path& source,
                                                                        const fs::path& destination) {
    std::error_code ec;
    const auto status = fs::symlink_status(source, ec);
    if (!fs::is_directory(status)) {
        return {unsealFile(source, destination / plainName(source))};
    }
    // The files are listed before any is written, so a destination inside
    // the folder is not read back.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Outcome> outcomes;
    if (ec) {
        outcomes.push_back({source, destination, Outcome::Kind::Failed, ec.message()});
    }
    for (const auto& file : files) {
        const auto relative = file.lexically_relative(source);
        outcomes.push_back(
            unsealFile(file, destination / source.filename() / relative.parent_path() / plainName(file)));
    }
    return outcomes;
}

DASealedCopyUnsealer::Outcome DASealedCopyUnsealer::unsealFile(const fs::path& from, const fs::path& to) {
    Outcome outcome{from, to, Outcome::Kind::Failed, {}};
    if (outcome.problem = untrusted(from); !outcome.problem.empty()) {
        return outcome;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        outcome.problem = fmt::format("\"{}\" exists already and was left as it is", to.string());
        return outcome;
    }
    auto bytes = cookies::FileSystem::readFile(from);
    if (!bytes) {
        outcome.problem = "it cannot be read";
        return outcome;
    }
    const bool sealed = cookies::SealedBlob::isSealed(*bytes);
    auto plain = sealed ? key_.open(purposeOf(from), *bytes) : std::move(bytes);
    if (!plain) {
        outcome.problem = key_.problem();
        return outcome;
    }
    // A folder made here is the owner's only; one the user named is left as it is.
    if (!fs::is_directory(to.parent_path(), ec)) {
        ec = cookies::FileSystem::makePrivateDirectory(to.parent_path());
    }
    if (!ec) {
        ec = cookies::FileSystem::writeAtomically(to, plain->data(), plain->size(), true);
    }
    cookies::Crypto::cleanse(*plain);
    if (ec) {
        outcome.problem = ec.message();
        return outcome;
    }
    outcome.kind = sealed ? Outcome::Kind::Unsealed : Outcome::Kind::CopiedAsItWas;
    return outcome;
}

} // namespace quillmoor
