#pragma once

#include "Environment.h"
#include "FileLock.h"

#include <chrono>
#include <memory>

namespace quillmoor {

// One cleaning of the browsers' stores at a time, whichever process runs it
// (a command, a schedule): a run holds this lock from reading the cookies to
// the end of its removals, so a second run never works from what the first
// is removing.
class DACleaningLock {
  public:
    // How long a run waits for another one to finish.
    static constexpr std::chrono::milliseconds kWait{10000};

    // "Locks/Cleaning.lock" in the program's data folder.
    static std::filesystem::path lockFile(const cookies::Environment& environment);
    // The lock at once when no other run holds it.
    static std::unique_ptr<cookies::FileLock> tryAcquire(const cookies::Environment& environment);
    // The lock, waiting up to `wait` for another run to release it; null when
    // it is still held then or the lock file cannot be made.
    static std::unique_ptr<cookies::FileLock> acquire(const cookies::Environment& environment,
                                                      std::chrono::milliseconds wait = kWait);
};

} // namespace quillmoor
