/*
 * Verifies that CoreDumps::deny leaves a zero soft and hard core-file limit and, outside
 * AddressSanitizer and ThreadSanitizer builds, a process that is not dumpable. The check runs in a
 * forked child whose exit code tells which step failed.
 */
#include "CoreDumps.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child, so that the test program itself keeps its limits.
TEST(CoreDumps, DenyingLeavesNoCoreSizeAndNoDumpableProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child ends through _exit, so it skips exit handlers and buffered output it inherited
        // from the test program.
        if (!cookies::CoreDumps::deny()) {
            ::_exit(1);
        }
        rlimit limit{};
        if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) {
            ::_exit(2);
        }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
            ::_exit(3);
        }
#endif
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not denied, 2: a core size is left, 3: still dumpable";
}

} // namespace
