/*
 * Answers package questions from dpkg's text files: the status file gives installed versions, and
 * the per-package .list files give file ownership. installedPackages keeps one parsed status map
 * per path in a process-wide cache. The cache is checked against the file's device, inode, size
 * and modification time. It hands out shared pointers, so callers keep their map even after the
 * cache replaces it. ownerOf checks only the candidates whose names pass isPackageName, in their
 * given order.
 */
#include "DebianPackages.h"

#include "FileSystem.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace cookies {
namespace {

namespace fs = std::filesystem;

using Versions = std::map<std::string, std::string, std::less<>>;

// What a status file looked like when it was parsed; a mismatch in any of these fields means it is
// read again.
struct ParsedStatus {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    std::shared_ptr<const Versions> versions;
};

// Empty when the line does not start with the field; otherwise the rest without leading blanks or
// tabs and without trailing blanks or "\r": "Version: 1.2-3\r" gives "1.2-3".
std::string_view lineValue(std::string_view line, std::string_view field) {
    if (!line.starts_with(field)) {
        return {};
    }
    line.remove_prefix(field.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// The installed packages of a status file: its stanzas with a "Status"
// ending in "installed" (not "config-files", "half-installed" …).
Versions parseStatus(std::string_view text) {
    Versions versions;
    std::string_view package;
    std::string_view version;
    bool installed = false;
    // Closes a stanza: keeps it only when it is installed and has both a name and a version,
    // copying the views (which point into text) before they are reset. A package seen twice keeps
    // its first version, as emplace does not overwrite.
    const auto finish = [&] {
        if (installed && !package.empty() && !version.empty()) {
            versions.emplace(std::string(package), std::string(version));
        }
        package = {};
        version = {};
        installed = false;
    };
    std::size_t start = 0;
    // <= so that a last line without a newline is still read.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line == "\r") {
            finish();
        } else if (line.starts_with("Package:")) {
            package = lineValue(line, "Package:");
        } else if (line.starts_with("Version:")) {
            version = lineValue(line, "Version:");
        } else if (line.starts_with("Status:")) {
            // "install ok installed" counts; "deinstall ok config-files" does not.
            installed = lineValue(line, "Status:").ends_with(" installed");
        }
    }
    finish();
    return versions;
}

std::shared_ptr<const Versions> installedPackages(const fs::path& statusFile) {
    static std::mutex mutex;
    static std::map<fs::path, ParsedStatus> cache;

    struct stat info {};
    // stat runs before the lock; a missing file or a non-regular one, such as a folder, gives
    // null.
    if (::stat(statusFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    std::lock_guard lock(mutex);
    // operator[] adds an empty entry on first use; its null versions force a read.
    ParsedStatus& entry = cache[statusFile];
    if (entry.versions && entry.device == info.st_dev && entry.inode == info.st_ino &&
        entry.size == info.st_size && entry.seconds == info.st_mtim.tv_sec &&
        entry.nanoseconds == info.st_mtim.tv_nsec) {
        return entry.versions;
    }
    const auto bytes = FileSystem::readFile(statusFile);
    if (!bytes) {
        return nullptr;
    }
    entry = ParsedStatus{info.st_dev,
                         info.st_ino,
                         info.st_size,
                         static_cast<std::int64_t>(info.st_mtim.tv_sec),
                         info.st_mtim.tv_nsec,
                         std::make_shared<const Versions>(parseStatus(
                             std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))};
    return entry.versions;
}

// Debian package names: lower-case letters, digits, "+", "-" and ".",
// starting with a letter or digit; anything else names no list file.
bool isPackageName(const std::string& name) {
    // At least two characters and no "/", so "<name>.list" stays one file in the info folder. The
    // first character must be a letter or digit, and the all_of check also rejects capitals:
    // "libc6" passes, "X11" fails.
    return name.size() >= 2 && std::isalnum(static_cast<unsigned char>(name.front())) &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.';
           });
}

bool listHoldsAny(const fs::path& list, const std::vector<fs::path>& files) {
    const auto bytes = FileSystem::readFile(list);
    if (!bytes) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::size_t start = 0;
    // Each line is compared whole with each file's native path, with no trimming.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (std::any_of(files.begin(), files.end(),
                        [&](const fs::path& file) { return file.native() == line; })) {
            return true;
        }
    }
    return false;
}

} // namespace

DebianPackages::DebianPackages(Environment environment) : environment_(std::move(environment)) {}

std::optional<std::string> DebianPackages::installedVersion(const std::string& package) const {
    const auto versions = installedPackages(environment_.rooted("/var/lib/dpkg/status"));
    if (!versions) {
        return std::nullopt;
    }
    const auto it = versions->find(package);
    return it == versions->end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> DebianPackages::ownerOf(const std::vector<fs::path>& files,
                                                   const std::vector<std::string>& candidates) const {
    const fs::path info = environment_.rooted("/var/lib/dpkg/info");
    for (const auto& candidate : candidates) {
        if (isPackageName(candidate) && listHoldsAny(info / (candidate + ".list"), files)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> DebianPackages::upstreamVersion(std::string_view debianVersion) {
    std::string_view version = debianVersion;
    // Traced: "1:115.6.0esr-1~deb12u1" loses "1:" at the first colon, then "-1~deb12u1" at the
    // last dash, leaving "115.6.0esr".
    if (const auto colon = version.find(':'); colon != std::string_view::npos) {
        version.remove_prefix(colon + 1);
    }
    if (const auto dash = version.rfind('-'); dash != std::string_view::npos) {
        version = version.substr(0, dash);
    }
    for (const std::string_view mark : {"+dfsg", "+ds", "+repack"}) {
        if (const auto found = version.find(mark); found != std::string_view::npos) {
            version = version.substr(0, found);
        }
    }
    if (version.empty()) {
        return std::nullopt;
    }
    return std::string(version);
}

} // namespace cookies
