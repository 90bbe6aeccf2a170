/*
 * Takes an exclusive flock on a lock file, either once or by polling until a deadline, and
 * releases it in the destructor.
 */
#include "FileLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace cookies {

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs this process starts.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    int result = ::flock(fd, LOCK_EX | LOCK_NB);
    // A signal can interrupt flock; only EINTR retries, while EWOULDBLOCK (held elsewhere) falls
    // through to failure.
    while (result != 0 && errno == EINTR) {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    }
    if (result != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

std::unique_ptr<FileLock> FileLock::lockWithin(const std::filesystem::path& file,
                                               std::chrono::milliseconds wait) {
    constexpr auto kInterval = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (auto lock = tryLock(file)) {
            return lock;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return nullptr;
        }
        // Polls every 50 ms, with the last sleep cut to the deadline; a zero wait tries exactly
        // once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kInterval, deadline - now));
    }
}

FileLock::~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

} // namespace cookies
