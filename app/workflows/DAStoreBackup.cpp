#include "DAStoreBackup.h"

#include "FileSystem.h"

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

DAStoreBackup::DAStoreBackup(fs::path folder) : folder_(std::move(folder)), runFolder_(folder_ / runName()) {}

std::optional<fs::path> DAStoreBackup::backUp(const std::string& browserName, const fs::path& store,
                                              std::string* error) {
    const auto destination = runFolder_ / browserName;
    if (copied_.contains(store)) {
        return destination;
    }
    // The copies hold cookie values: their folders and files are the owner's only.
    std::error_code ec;
    for (const auto& folder : {folder_, runFolder_, destination}) {
        if (!ec) {
            ec = cookies::FileSystem::makePrivateDirectory(folder);
        }
    }
    if (!ec) {
        if (fs::is_directory(store, ec)) {
            fs::copy(store, destination / store.filename(), fs::copy_options::recursive, ec);
        } else {
            fs::copy_file(store, destination / store.filename(), fs::copy_options::overwrite_existing, ec);
            for (const char* suffix : kJournalSuffixes) {
                const fs::path journal = store.string() + suffix;
                std::error_code missing;
                if (!ec && fs::exists(journal, missing)) {
                    fs::copy_file(journal, destination / journal.filename(),
                                  fs::copy_options::overwrite_existing, ec);
                }
            }
        }
        // A copy keeps the permissions of the browser's file.
        cookies::FileSystem::tightenPrivateTree(destination);
    }
    if (ec) {
        if (error) {
            *error = fmt::format("cannot copy \"{}\" to \"{}\": {}", store.string(), destination.string(),
                                 ec.message());
        }
        return std::nullopt;
    }
    copied_.insert(store);
    prune();
    return destination;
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
