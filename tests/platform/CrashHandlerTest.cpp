#include "CrashHandler.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `crash` in a child process with the handler installed; answers the
// signal that ended the child, -1 when a sanitizer's own handler ended it
// after ours (with an exit status), 0 when it ended normally.
int crashInChild(const std::filesystem::path& folder, void (*crash)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!cookies::CrashHandler::install(folder, "Quillmoor", "2.0.0")) {
            ::_exit(3);
        }
        crash();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 3 && WEXITSTATUS(status) != 4 &&
                   WEXITSTATUS(status) != 0
               ? -1
               : 0;
}

std::vector<std::filesystem::path> logsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> logs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        logs.push_back(entry.path());
    }
    return logs;
}

void sendSegmentationFault() {
    ::kill(::getpid(), SIGSEGV);
}
// A write to a page that may only be read: a real fault at a known address.
void* gReadOnlyPage = nullptr;
void writeReadOnlyPage() {
    *static_cast<volatile int*>(gReadOnlyPage) = 1;
}
void abortNow() {
    std::abort();
}

} // namespace

TEST(CrashHandlerTest, ACrashLeavesItsLogAndStillEndsTheProcess) {
    const struct {
        const char* what;
        void (*crash)();
        int signal;
        const char* line;
    } cases[] = {
        {"SIGSEGV sent by another process", sendSegmentationFault, SIGSEGV, "Signal:          SIGSEGV (11)"},
        {"a read-only page written", writeReadOnlyPage, SIGSEGV, nullptr},
        {"abort", abortNow, SIGABRT, "Signal:          SIGABRT (6)"},
    };
    gReadOnlyPage = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gReadOnlyPage, MAP_FAILED);
    char address[32];
    std::snprintf(address, sizeof address, "0x%016lx", reinterpret_cast<unsigned long>(gReadOnlyPage));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir home;
        const auto folder = home.path() / "state/Quillmoor 2/DiagnosticReports";
        // Under AddressSanitizer its handler takes over once ours has written
        // the log, and may end the process its own way.
        const int ended = crashInChild(folder, c.crash);
        EXPECT_TRUE(ended == c.signal || ended == -1 || ended == SIGABRT) << ended;
        const auto logs = logsIn(folder);
        ASSERT_EQ(logs.size(), 1u);
        const auto name = logs.front().filename().string();
        EXPECT_EQ(name.rfind("Quillmoor_", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 6), ".crash");
        EXPECT_EQ(qmtest::permissionsOf(logs.front()), 0600);
        const auto text = qmtest::readFile(logs.front());
        EXPECT_NE(text.find(c.line != nullptr
                                ? std::string(c.line)
                                : "Signal:          SIGSEGV (11)\nAddress:         " + std::string(address)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Process:         Quillmoor ["), std::string::npos) << text;
        EXPECT_NE(text.find("Version:         2.0.0\n"), std::string::npos);
        EXPECT_NE(text.find(" UTC\n"), std::string::npos);
        // The backtrace names at least the handler's caller frames.
        const auto backtrace = text.find("Backtrace of the crashing thread:\n");
        ASSERT_NE(backtrace, std::string::npos);
        EXPECT_GT(std::count(text.begin() + static_cast<long>(backtrace), text.end(), '\n'), 3);
    }
}
