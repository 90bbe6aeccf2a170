#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace cookies {

// Who owns a file or folder, and whether the running user may trust it: the
// program reads settings, lists and desktop entries from such places and
// writes cookie values into them, so a place another user controls is never
// used.
class FileOwnership {
  public:
    enum class Trust {
        UserOnly,   // the user's own places: the home, the data folder, the user's entries
        UserOrRoot, // system places: entries and plug-ins installed for every user
    };

    // The owner of the file or folder, following a symbolic link at its
    // place; nothing when it cannot be examined (or does not exist).
    static std::optional<uid_t> ownerOf(const std::filesystem::path& path);
    // Whether the path exists and its owner is the running user (or root, for `UserOrRoot`).
    static bool isTrusted(const std::filesystem::path& path, Trust trust);
    // Why a path that exists is not to be trusted: "… belongs to <name> (uid
    // N), not to you"; nothing when it is trusted or does not exist.
    static std::optional<std::string> distrust(const std::filesystem::path& path, Trust trust);
    // Why another user could replace the file: it, or a folder on the way to
    // it, belongs to someone other than the user or root, or is writable by
    // the group or others (a folder with the sticky bit that root owns, such
    // as "/tmp", keeps others from replacing what is in it). Nothing when
    // only the user or root can change it; a file or folder that cannot be
    // examined is a reason too.
    static std::optional<std::string> replaceableByOthers(const std::filesystem::path& file);
    // The user's name (or the number when the system knows no name).
    static std::string userName(uid_t user);
};

} // namespace cookies
