#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cookies {

// File operations shared by every writer of user data.
class FileSystem {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // Writes bytes to a file atomically: a temporary file in the same folder,
    // flushed to disk, then renamed over the target, keeping its permissions.
    // A new file gets 0600 in a folder only its owner may enter, else 0644.
    // Answers false, leaving any existing file untouched, when something fails.
    static bool writeAtomically(const std::filesystem::path& path, const void* bytes, std::size_t length);
    // The same, answering why it failed (the system's error, "No space left
    // on device" on a full disk). With `ownerOnly` (files holding cookie
    // values) the file is the owner's only (0600) afterwards, whatever the
    // permissions of a file it replaces. No file is left behind when none
    // was there before.
    static std::error_code writeAtomically(const std::filesystem::path& path, const void* bytes,
                                           std::size_t length, bool ownerOnly);
    static bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
        return writeAtomically(path, text.data(), text.size());
    }

    // A path named by text read from a file (an ini value, a JSON string, a
    // desktop entry). Text holding a zero byte is no path: the system would
    // see it cut short at the zero and reach another file. Nothing for such
    // text and for empty text.
    static std::optional<std::filesystem::path> pathFromText(std::string_view text);

    // Reads a whole file; nothing when it cannot be read.
    static std::optional<Bytes> readFile(const std::filesystem::path& path);

    // Copies a regular file's bytes into a new file (0600, which must not
    // exist yet), flushed to disk. On failure the partial copy is removed and
    // the system's error answered, as the system gives it (a full disk is
    // "No space left on device").
    static std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

    // The program's data folder holds cookie values (the trash, statistics,
    // store backups), so it and everything in it are for the owner only.

    // Makes a folder, with any missing parents, that only its owner may
    // enter: a new folder gets 0700 whatever the umask, an existing one loses
    // its group and other permissions. Parents keep the usual permissions.
    // A symbolic link at the folder's place is refused (ELOOP), never followed.
    static std::error_code makePrivateDirectory(const std::filesystem::path& folder);

    // Creates an empty file only its owner may read and write (0600, whatever
    // the umask) unless something is there already. Answers false when no file
    // could be made.
    static bool createPrivateFile(const std::filesystem::path& file);

    // Takes the group and other permissions away from a file or folder and
    // everything below it; the owner's permissions stay. Symbolic links below
    // it are neither changed nor followed. A path that does not exist needs
    // nothing; answers false when something could not be changed.
    static bool tightenPrivateTree(const std::filesystem::path& path);
};

} // namespace cookies
