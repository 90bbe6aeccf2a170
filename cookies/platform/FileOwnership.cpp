/*
 * Answers ownership questions about paths by calling stat and comparing the owner's uid with the
 * process's effective uid, with root accepted where the trust level or the check allows it.
 * isTrusted and distrust both rest on ownerOf, so a path that cannot be examined is neither
 * trusted nor given a reason by them. replaceableByOthers walks from the file up to the root and
 * counts a failed stat as a reason. userName turns uids into names for the messages.
 */
#include "FileOwnership.h"

#include <fmt/format.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace cookies {

// stat rather than lstat, so for a symbolic link the owner reported is that of its target.
std::optional<uid_t> FileOwnership::ownerOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_uid;
}

bool FileOwnership::isTrusted(const std::filesystem::path& path, Trust trust) {
    const auto owner = ownerOf(path);
    // With UserOnly only the effective uid matches; uid 0 is accepted only with UserOrRoot.
    return owner && (*owner == ::geteuid() || (trust == Trust::UserOrRoot && *owner == 0));
}

std::optional<std::string> FileOwnership::distrust(const std::filesystem::path& path, Trust trust) {
    const auto owner = ownerOf(path);
    // A path that cannot be examined gives nothing here, the same answer as a trusted one.
    if (!owner || isTrusted(path, trust)) {
        return std::nullopt;
    }
    return fmt::format("\"{}\" belongs to {} (uid {}), not to you ({})", path.string(), userName(*owner),
                       *owner, userName(::geteuid()));
}

std::optional<std::string> FileOwnership::replaceableByOthers(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        return fmt::format("\"{}\" is no absolute path", file.string());
    }
    // The file first, then each folder up to the root.
    for (auto path = file.lexically_normal();; path = path.parent_path()) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return fmt::format("\"{}\" cannot be examined: {}", path.string(), std::strerror(errno));
        }
        const bool folder = S_ISDIR(info.st_mode);
        const char* kind = folder ? "the folder " : "";
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            return fmt::format("{}\"{}\" belongs to {} (uid {}), not to you or root", kind, path.string(),
                               userName(info.st_uid), info.st_uid);
        }
        const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Group or other write access is excused only on a root-owned folder with the sticky bit;
        // a sticky folder owned by the user does not qualify.
        const bool guarded = folder && (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0;
        if (othersWrite && !guarded) {
            return fmt::format("{}\"{}\" can be written by other users (mode {:04o})", kind, path.string(),
                               info.st_mode & 07777);
        }
        if (path == path.root_path()) {
            return std::nullopt;
        }
    }
}

std::string FileOwnership::userName(uid_t user) {
    // A failed lookup, a too-small buffer or an unknown uid all fall back to the number as text.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(user);
}

} // namespace cookies
