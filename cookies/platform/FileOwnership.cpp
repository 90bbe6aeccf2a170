#include "FileOwnership.h"

#include <fmt/format.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace cookies {

std::optional<uid_t> FileOwnership::ownerOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_uid;
}

bool FileOwnership::isTrusted(const std::filesystem::path& path, Trust trust) {
    const auto owner = ownerOf(path);
    return owner && (*owner == ::geteuid() || (trust == Trust::UserOrRoot && *owner == 0));
}

std::optional<std::string> FileOwnership::distrust(const std::filesystem::path& path, Trust trust) {
    const auto owner = ownerOf(path);
    if (!owner || isTrusted(path, trust)) {
        return std::nullopt;
    }
    return fmt::format("\"{}\" belongs to {} (uid {}), not to you ({})", path.string(), userName(*owner),
                       *owner, userName(::geteuid()));
}

std::string FileOwnership::userName(uid_t user) {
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
