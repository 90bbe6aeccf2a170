#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// File operations shared by every writer of user data.
class FileSystem {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // Writes bytes to a file atomically: a temporary file in the same folder,
    // flushed to disk, then renamed over the target, keeping its permissions.
    // Answers false, leaving any existing file untouched, when something fails.
    static bool writeAtomically(const std::filesystem::path& path, const void* bytes, std::size_t length);
    static bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
        return writeAtomically(path, text.data(), text.size());
    }

    // Reads a whole file; nothing when it cannot be read.
    static std::optional<Bytes> readFile(const std::filesystem::path& path);
};

} // namespace cookies
