#include "DAStoreBackup.h"

#include "DADataKey.h"
#include "FileSystem.h"
#include "Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace fs = std::filesystem;

namespace quillmoor {

namespace {

// "2026-12-13T02-24-05.123Z": sorts in time order and is a valid file name everywhere.
std::string runName() {
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H-%M-%S", &utc);
    return fmt::format("{}.{:03}Z", buffer, millis);
}

// The journal files SQLite and the browsers keep beside a database.
constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

} // namespace

DAStoreBackup::DAStoreBackup(fs::path folder, DADataKey& key)
    : folder_(std::move(folder)), key_(key), runFolder_(folder_ / runName()) {}

namespace {

// A file's sealed copy: "<to>.sealed", the owner's only. The plain bytes
// are wiped once sealed.
std::error_code sealedCopy(const fs::path& from, const fs::path& to, DADataKey& key, std::string& problem) {
    auto plain = cookies::FileSystem::readFile(from);
    if (!plain) {
        problem = "it cannot be read";
        return std::make_error_code(std::errc::io_error);
    }
    const auto sealed = key.seal(DADataKey::kStoreBackupPurpose, *plain);
    cookies::Crypto::cleanse(*plain);
    if (!sealed) {
        problem = key.problem();
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    const fs::path target = to.string() + std::string(DAStoreBackup::kSealedSuffix);
    return cookies::FileSystem::writeAtomically(target, sealed->data(), sealed->size(), true);
}

// Copies a folder store file by file; the first error ends the copy.
std::error_code copyTree(const fs::path& from, const fs::path& to, DADataKey& key, std::string& problem) {
    std::error_code ec = cookies::FileSystem::makePrivateDirectory(to);
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const auto target = to / fs::relative(it->path(), from, ec);
        if (ec) {
            break;
        }
        std::error_code kind;
        if (it->is_symlink(kind)) {
            fs::copy_symlink(it->path(), target, ec);
        } else if (it->is_directory(kind)) {
            ec = cookies::FileSystem::makePrivateDirectory(target);
        } else {
            ec = sealedCopy(it->path(), target, key, problem);
        }
    }
    return ec;
}

// Copies a database file and the journal files beside it into `folder`.
std::error_code copyDatabase(const fs::path& store, const fs::path& folder, DADataKey& key,
                             std::string& problem) {
    std::error_code ec = sealedCopy(store, folder / store.filename(), key, problem);
    for (const char* suffix : kJournalSuffixes) {
        const fs::path journal = store.string() + suffix;
        std::error_code missing;
        if (!ec && fs::exists(journal, missing)) {
            ec = sealedCopy(journal, folder / journal.filename(), key, problem);
        }
    }
    return ec;
}

// Gives the complete copy its name. Another store of the same browser
// name copied in this run already has the folder: the copy's files join it.
std::error_code moveInto(const fs::path& partial, const fs::path& destination) {
    std::error_code ec;
    if (!fs::exists(destination, ec)) {
        fs::rename(partial, destination, ec);
        return ec;
    }
    for (fs::directory_iterator it(partial, ec), end; !ec && it != end; it.increment(ec)) {
        const auto target = destination / it->path().filename();
        fs::remove_all(target, ec);
        if (!ec) {
            fs::rename(it->path(), target, ec);
        }
    }
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return ec;
}

} // namespace

std::optional<fs::path> DAStoreBackup::backUp(const std::string& browserName, const fs::path& store,
                                              std::string* error) {
    const auto destination = runFolder_ / browserName;
    if (copied_.contains(store)) {
        return destination;
    }
    // The copy is made under a temporary name and takes the browser's name
    // only when complete, so a copy cut short (a full disk, a killed run) is
    // never taken for a backup; a failed copy is removed at once.
    const auto partial = runFolder_ / ("." + browserName + ".partial");
    std::error_code ec;
    for (const auto& folder : {folder_, runFolder_}) {
        if (!ec) {
            // The copies hold cookie values: their folders and files are the owner's only.
            ec = cookies::FileSystem::makePrivateDirectory(folder);
        }
    }
    std::error_code ignored;
    if (!ec) {
        fs::remove_all(partial, ignored);
        ec = cookies::FileSystem::makePrivateDirectory(partial);
    }
    // Why the copy failed when the system's error does not say it.
    std::string problem;
    if (!ec) {
        ec = fs::is_directory(store, ec) ? copyTree(store, partial / store.filename(), key_, problem)
                                         : copyDatabase(store, partial, key_, problem);
    }
    if (!ec) {
        // A copy keeps no more than the owner's permissions.
        cookies::FileSystem::tightenPrivateTree(partial);
        ec = moveInto(partial, destination);
    }
    if (ec) {
        fs::remove_all(partial, ignored);
        // Only a run folder this failure left empty goes.
        fs::remove(runFolder_, ignored);
        if (error) {
            *error = fmt::format("cannot copy \"{}\" to \"{}\": {}", store.string(), destination.string(),
                                 problem.empty() ? ec.message() : problem);
        }
        return std::nullopt;
    }
    copied_.insert(store);
    prune();
    return destination;
}

std::size_t DAStoreBackup::sealEarlierCopies(const fs::path& folder, DADataKey& key) {
    std::vector<fs::path> plain;
    std::vector<fs::path> unfinished;
    std::error_code ec;
    // A link in the backup folder's place is never followed: its files are not the program's.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        return 0;
    }
    auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
    for (const auto end = fs::recursive_directory_iterator(); !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind) && name.starts_with(".") &&
            name.ends_with(".partial")) {
            unfinished.push_back(it->path());
            it.disable_recursion_pending();
        } else if (it->is_regular_file(kind) && !it->is_symlink(kind) && !name.ends_with(kSealedSuffix)) {
            plain.push_back(it->path());
        }
    }
    for (const auto& partial : unfinished) {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
    }
    std::size_t unsealed = 0;
    for (const auto& file : plain) {
        std::string problem;
        std::error_code error = sealedCopy(file, file, key, problem);
        if (!error) {
            fs::remove(file, error);
        }
        if (error) {
            ++unsealed;
            cookies::Log::line(fmt::format("[DAStoreBackup] \"{}\" stays unsealed for now: {}", file.string(),
                                           problem.empty() ? error.message() : problem));
        }
    }
    return unsealed;
}

void DAStoreBackup::prune() const {
    std::vector<fs::path> runs;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) {
            runs.push_back(it->path());
        }
    }
    if (runs.size() <= kRunsKept) {
        return;
    }
    std::sort(runs.begin(), runs.end());
    for (std::size_t i = 0; i + kRunsKept < runs.size(); ++i) {
        // This run's folder is the newest, so it is never among these.
        std::error_code ignored;
        fs::remove_all(runs[i], ignored);
    }
}

} // namespace quillmoor
