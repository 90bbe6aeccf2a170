#include "DAProgramStoreRecovery.h"

#include "FileSystem.h"
#include "Log.h"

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
#include <system_error>

namespace quillmoor {

namespace {

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

} // namespace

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
    const std::string base = fmt::format("{}.{}-{:%Y%m%d-%H%M%S}", name, why, fmt::localtime(now));
    std::error_code ec;
    if (!std::filesystem::exists(store, ec)) {
        return true;
    }
    // Two recoveries in one second keep both damaged files: a name taken
    // already gets a number, and the rename never replaces a file.
    for (int attempt = 1;; ++attempt) {
        const auto aside = folder_ / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
        if (std::any_of(std::begin(kJournalSuffixes), std::end(kJournalSuffixes), [&](const char* suffix) {
                return std::filesystem::exists(aside.string() + suffix, ec);
            })) {
            continue;
        }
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
                std::filesystem::rename(journal, aside.string() + suffix, ec);
            }
        }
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
    std::filesystem::copy_file(copy, partial, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        if (error != nullptr) {
            *error = fmt::format("the last good copy could not be copied: {}", ec.message());
        }
        std::filesystem::remove(partial, ec);
        return false;
    }
    cookies::FileSystem::tightenPrivateTree(partial);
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
    if (!putDamagedStoreAside(error)) {
        return false;
    }
    // The new, empty store becomes the last good copy: the one before it is
    // kept beside, as the damaged store is.
    if (!putAside(DAApplicationStore::kLastGoodFileName, "replaced", error, &keptLastGood_)) {
        return false;
    }
    DAApplicationStore::OpenProblem problem;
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
