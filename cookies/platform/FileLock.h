#pragma once

#include <filesystem>
#include <memory>

namespace cookies {

// An exclusive advisory lock on a file, held while the object lives. Other
// processes asking for the same lock are refused until it is released (also
// when the holder ends, however it ends).
class FileLock {
  public:
    // The lock, or null when another process holds it or the file cannot be
    // made (the file is created private, its folder must exist).
    static std::unique_ptr<FileLock> tryLock(const std::filesystem::path& file);

    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace cookies
