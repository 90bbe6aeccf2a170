/*
 * Sets a damaged program store aside under a timestamped name and then either restores the last
 * good copy or starts a new empty store; set-aside files are sealed whole with the data key, and
 * old damaged copies are pruned. putAside is the shared step: restoreLastGoodCopy and startAfresh
 * both call putDamagedStoreAside first, and startAfresh also sets the last good copy aside before
 * opening a new store. sealSetAsideStores retries files left unsealed earlier and then prunes.
 * keptAside_ and keptLastGood_ record where the latest put-aside went, for log lines and callers.
 */
#include "DAProgramStoreRecovery.h"

#include "DADataKey.h"
#include "FileSystem.h"
#include "Log.h"
#include "SealedBlob.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <system_error>

namespace quillmoor {

namespace {

// Side files a store may have; each one travels with its store when it is put aside, sealed, or
// pruned.
constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

// The files of stores set aside in the folder: the store files and journal
// files named "<name>.<why>-<time>…".
std::vector<std::filesystem::path> setAsideFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    const std::string prefixes[] = {std::string(DAApplicationStore::kFileName) + ".damaged-",
                                    std::string(DAApplicationStore::kLastGoodFileName) + ".replaced-"};
    std::error_code ec;
    // If the folder cannot be opened, ec is set, the iterator is at its end, and the list comes
    // back empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        // The prefixes also match journal files such as "<name>.damaged-<time>-wal", so these are
        // collected as well.
        const bool setAside =
            std::any_of(std::begin(prefixes), std::end(prefixes),
                        [&](const std::string& prefix) { return name.starts_with(prefix); });
        // is_regular_file follows links, so the symlink test is what keeps links to regular files
        // out.
        if (setAside && entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// The store a journal file belongs to ("x-wal" belongs to "x").
std::filesystem::path storeOf(const std::filesystem::path& file) {
    const auto name = file.string();
    // For example "s.damaged-T-wal" gives "s.damaged-T"; a name with no journal suffix is its own
    // store.
    for (const char* suffix : kJournalSuffixes) {
        if (name.ends_with(suffix)) {
            return name.substr(0, name.size() - std::string_view(suffix).size());
        }
    }
    return file;
}

} // namespace

bool DAProgramStoreRecovery::sealWhole(const std::filesystem::path& file, DADataKey& key, bool setAsideNow,
                                       std::string* problem) {
    // The whole file is read into memory because sealing works on the full contents.
    auto plain = cookies::FileSystem::readFile(file);
    if (!plain) {
        *problem = fmt::format("\"{}\" cannot be read", file.string());
        return false;
    }
    // An already sealed file is left untouched, so sealing the same file again succeeds without
    // writing.
    if (cookies::SealedBlob::isSealed(*plain)) {
        return true;
    }
    std::error_code ec;
    // The time is read before the write, because the atomic write replaces the file and gives it a
    // new time.
    const auto time = std::filesystem::last_write_time(file, ec);
    auto sealed = key.seal(DADataKey::kSetAsideStorePurpose, *plain);
    // The plaintext buffer is wiped right after sealing, whether sealing worked or not.
    cookies::Crypto::cleanse(*plain);
    if (!sealed) {
        *problem = key.problem();
        return false;
    }
    if (const auto error = cookies::FileSystem::writeAtomically(file, sealed->data(), sealed->size(), true)) {
        *problem = error.message();
        return false;
    }
    // Restoring the earlier time keeps a file's age counting from when it was first set aside, so
    // later pruning stays correct; it is skipped when the old time could not be read.
    if (!setAsideNow && !ec) {
        std::filesystem::last_write_time(file, time, ec);
    }
    return true;
}

void DAProgramStoreRecovery::sealSetAsideStores() {
    // One key for all: a keyring that does not answer is asked once.
    DADataKey key(folder_);
    for (const auto& file : setAsideFiles(folder_)) {
        std::string problem;
        // A failure only logs; the file keeps its name, so the next call finds it again and
        // retries.
        if (!sealWhole(file, key, false, &problem)) {
            cookies::Log::line(fmt::format("[DAProgramStoreRecovery] \"{}\" stays unsealed for now: {}",
                                           file.string(), problem));
        }
    }
    pruneDamagedStores();
}

std::size_t DAProgramStoreRecovery::pruneDamagedStores(std::filesystem::file_time_type now) {
    const std::string prefix = std::string(DAApplicationStore::kFileName) + ".damaged-";
    // Each damaged store with its journal files, by the store file's time.
    std::map<std::filesystem::path, std::filesystem::file_time_type> stores;
    std::error_code ec;
    for (const auto& file : setAsideFiles(folder_)) {
        const auto store = storeOf(file);
        // Only damaged copies are pruned; "replaced" last good copies are never removed here.
        if (!store.filename().string().starts_with(prefix)) {
            continue;
        }
        // A store whose main file is gone is dated by the first of its journal files that is seen;
        // emplace keeps that first date. Entries whose time cannot be read are skipped.
        const auto time =
            std::filesystem::last_write_time(std::filesystem::exists(store, ec) ? store : file, ec);
        if (!ec) {
            stores.emplace(store, time);
        }
    }
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> newestFirst;
    for (const auto& [store, time] : stores) {
        newestFirst.emplace_back(time, store);
    }
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::size_t removed = 0;
    // The newest kDamagedCopiesKept are skipped. With five stores, only indexes 3 and 4 are
    // considered, and each is removed only if it is at least 30 days old.
    for (std::size_t i = kDamagedCopiesKept; i < newestFirst.size(); ++i) {
        const auto& [time, store] = newestFirst[i];
        if (now - time < kDamagedCopyAge) {
            continue;
        }
        std::filesystem::remove(store, ec);
        for (const char* suffix : kJournalSuffixes) {
            std::filesystem::remove(store.string() + suffix, ec);
        }
        ++removed;
        cookies::Log::line(
            fmt::format("[DAProgramStoreRecovery] The damaged store \"{}\", set aside more than a "
                        "month ago, was removed.",
                        store.string()));
    }
    return removed;
}

// The date is the last good copy's file modification time; a missing file or any read error gives
// nullopt.
std::optional<std::filesystem::file_time_type> DAProgramStoreRecovery::lastGoodCopyDate() const {
    std::error_code ec;
    const auto date = std::filesystem::last_write_time(folder_ / DAApplicationStore::kLastGoodFileName, ec);
    if (ec) {
        return std::nullopt;
    }
    return date;
}

bool DAProgramStoreRecovery::putDamagedStoreAside(std::string* error) {
    return putAside(DAApplicationStore::kFileName, "damaged", error, &keptAside_);
}

bool DAProgramStoreRecovery::putAside(const std::string& name, const std::string& why, std::string* error,
                                      std::optional<std::filesystem::path>* kept) {
    const auto store = folder_ / name;
    const std::time_t now = std::time(nullptr);
    // The base name has the form "<name>.<why>-%Y%m%d-%H%M%S" in local time, so names taken within
    // the same second collide, and the loop below handles that.
    const std::string base = fmt::format("{}.{}-{:%Y%m%d-%H%M%S}", name, why, fmt::localtime(now));
    std::error_code ec;
    // When there is nothing to set aside, the call succeeds and *kept is left as it was.
    if (!std::filesystem::exists(store, ec)) {
        return true;
    }
    // Two recoveries in one second keep both damaged files: a name taken
    // already gets a number, and the rename never replaces a file.
    for (int attempt = 1;; ++attempt) {
        // Attempt 1 uses the base name, and later attempts append "-2", "-3", and so on. The loop
        // ends only on success or on an error other than a taken name.
        const auto aside = folder_ / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
        // A name is also passed over if journal files of that name exist, so the journal renames
        // below never land on another set-aside store's files.
        if (std::any_of(std::begin(kJournalSuffixes), std::end(kJournalSuffixes), [&](const char* suffix) {
                return std::filesystem::exists(aside.string() + suffix, ec);
            })) {
            continue;
        }
        // renameat2 with RENAME_NOREPLACE fails with EEXIST instead of replacing an existing file,
        // and the check and the rename happen as one step.
        if (::renameat2(AT_FDCWD, store.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            if (error != nullptr) {
                *error =
                    fmt::format("\"{}\" could not be put aside: {}", store.string(), std::strerror(errno));
            }
            return false;
        }
        *kept = aside;
        // The journal files belong to the damaged store, not to the one that
        // takes its place.
        for (const char* suffix : kJournalSuffixes) {
            const std::filesystem::path journal = store.string() + suffix;
            if (std::filesystem::exists(journal, ec)) {
                // Journal renames report only through ec, which is not checked, so a journal that
                // fails to move does not undo the store's move.
                std::filesystem::rename(journal, aside.string() + suffix, ec);
            }
        }
        // What was set aside holds cookie values: sealed whole now (or on a
        // later start, when the data key cannot be had now).
        DADataKey key(folder_);
        // The empty suffix stands for the store file itself. setAsideNow is true, so each file's
        // time becomes the present and its pruning age starts now.
        for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
            const std::filesystem::path file = aside.string() + suffix;
            std::string problem;
            if (std::filesystem::exists(file, ec) && !sealWhole(file, key, true, &problem)) {
                cookies::Log::line(fmt::format("[DAProgramStoreRecovery] \"{}\" stays unsealed for now: {}",
                                               file.string(), problem));
            }
        }
        // Pruning runs after every put-aside, so the number of damaged copies stays bounded as new
        // ones arrive.
        pruneDamagedStores();
        return true;
    }
}

bool DAProgramStoreRecovery::restoreLastGoodCopy(std::string* error) {
    const auto copy = folder_ / DAApplicationStore::kLastGoodFileName;
    std::error_code ec;
    if (!std::filesystem::exists(copy, ec)) {
        if (error != nullptr) {
            *error = "there is no last good copy of the store";
        }
        return false;
    }
    // The copy stays where it is until the restored store opens sound.
    const auto partial = folder_ / (std::string(DAApplicationStore::kFileName) + ".restoring");
    // Copying to a separate ".restoring" file means a failed copy leaves the damaged store in
    // place; overwrite_existing replaces a leftover from an earlier attempt.
    std::filesystem::copy_file(copy, partial, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        if (error != nullptr) {
            *error = fmt::format("the last good copy could not be copied: {}", ec.message());
        }
        std::filesystem::remove(partial, ec);
        return false;
    }
    cookies::FileSystem::tightenPrivateTree(partial);
    // The damaged store must be moved out first, because the rename below would otherwise replace
    // it; if that fails, the partial copy is removed.
    if (!putDamagedStoreAside(error)) {
        std::filesystem::remove(partial, ec);
        return false;
    }
    std::filesystem::rename(partial, folder_ / DAApplicationStore::kFileName, ec);
    if (ec) {
        if (error != nullptr) {
            *error = fmt::format("the last good copy could not be put in place: {}", ec.message());
        }
        return false;
    }
    cookies::Log::line(fmt::format("[DAProgramStoreRecovery] The store was restored from its last good copy; "
                                   "the damaged one was kept as \"{}\".",
                                   keptAside_ ? keptAside_->string() : std::string("(none)")));
    return true;
}

bool DAProgramStoreRecovery::startAfresh(std::string* error) {
    // A damaged store is set aside before the last good copy, so a failure at this first step
    // changes nothing else.
    if (!putDamagedStoreAside(error)) {
        return false;
    }
    // The new, empty store becomes the last good copy: the one before it is
    // kept beside, as the damaged store is.
    if (!putAside(DAApplicationStore::kLastGoodFileName, "replaced", error, &keptLastGood_)) {
        return false;
    }
    DAApplicationStore::OpenProblem problem;
    // problem.reason is copied into *error only when the caller passed an error string.
    if (!DAApplicationStore::open(folder_, &problem, true)) {
        if (error != nullptr) {
            *error = problem.reason;
        }
        return false;
    }
    cookies::Log::line(fmt::format("[DAProgramStoreRecovery] A new, empty store was started; the damaged one "
                                   "was kept as \"{}\", the last good copy as \"{}\".",
                                   keptAside_ ? keptAside_->string() : std::string("(none)"),
                                   keptLastGood_ ? keptLastGood_->string() : std::string("(none)")));
    return true;
}

} // namespace quillmoor
