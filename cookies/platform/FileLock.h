#pragma once

#include <chrono>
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
    // The lock once the holder releases it, asking again every few
    // milliseconds for at most `wait`; null when it is still held then.
    static std::unique_ptr<FileLock> lockWithin(const std::filesystem::path& file,
                                                std::chrono::milliseconds wait);

    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace cookies
