/*
 * Serializes cleaning runs across processes through one lock file in the program's data folder.
 * tryAcquire is acquire with a zero wait, and both return null instead of a lock when they fail.
 */
#include "DACleaningLock.h"

#include "FileSystem.h"

namespace quillmoor {

std::filesystem::path DACleaningLock::lockFile(const cookies::Environment& environment) {
    return environment.programDataFolder() / "Locks" / "Cleaning.lock";
}

std::unique_ptr<cookies::FileLock> DACleaningLock::tryAcquire(const cookies::Environment& environment) {
    // Passing zero as the wait is the only difference from acquire().
    return acquire(environment, std::chrono::milliseconds(0));
}

std::unique_ptr<cookies::FileLock> DACleaningLock::acquire(const cookies::Environment& environment,
                                                           std::chrono::milliseconds wait) {
    const auto file = lockFile(environment);
    // When making the private Locks folder gives a true result, the call ends with null before any
    // lock is tried.
    if (cookies::FileSystem::makePrivateDirectory(file.parent_path())) {
        return nullptr;
    }
    return cookies::FileLock::lockWithin(file, wait);
}

} // namespace quillmoor
