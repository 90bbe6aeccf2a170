#include "FileLock.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using cookies::FileLock;

namespace {

// A lock another process holds (flock(1) as the helper) is waited for a
// bounded time, then refused; once the holder has ended it is had at once.
TEST(FileLockTest, WaitsABoundedTimeForAnotherProcess) {
    qmtest::TempDir home;
    const auto file = home.path() / "Cleaning.lock";
    std::optional<qmtest::ChildProcess> holder;
    holder.emplace(std::vector<std::string>{"/usr/bin/flock", file.string(), "sleep", "600"},
                   std::vector<std::string>{"PATH=/usr/bin:/bin"}, home.path() / "holder.out");
    ASSERT_TRUE(holder->started());
    // Until the helper holds the lock, it can be taken here.
    while (FileLock::tryLock(file)) {
    }

    EXPECT_FALSE(FileLock::tryLock(file));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FileLock::lockWithin(file, std::chrono::milliseconds(300)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    holder.reset(); // ends the helper and so releases its lock
    const auto lock = FileLock::lockWithin(file, std::chrono::seconds(30));
    ASSERT_TRUE(lock);
    // Held here now: another taker is refused.
    EXPECT_FALSE(FileLock::tryLock(file));
}

} // namespace
