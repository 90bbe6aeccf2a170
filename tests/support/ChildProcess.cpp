/*
 * Starts a test program with posix_spawn, sends its output streams to files, and later reaps it
 * either in finish or, failing that, by killing its process group in the destructor. pid_ is the
 * shared state: nonzero means a started child not yet waited for, and finish sets it to 0 once it
 * has reaped the child, so the destructor then does nothing.
 */
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace qmtest {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::filesystem::path& output,
                           const std::filesystem::path& errors) {
    // Copies are needed because posix_spawn takes non-const char pointers; these strings own the
    // memory argv and envp point into and must outlive the spawn call.
    std::vector<std::string> args = arguments;
    std::vector<std::string> variables = environment;
    std::vector<char*> argv;
    for (auto& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errors.empty()) {
        // File actions run in order, so descriptor 2 becomes a copy of the output file opened just
        // above.
        posix_spawn_file_actions_adddup2(&files, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of 0 makes the child lead a new group whose id is its pid, so kill(-pid_)
    // reaches it and anything it starts.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // posix_spawn does no PATH search, so the first argument must be a path to the program.
    if (posix_spawn(&pid_, argv.front(), &files, &attributes, argv.data(), envp.data()) != 0) {
        // On failure started() answers false and finish answers false without waiting.
        pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
}

ChildProcess::~ChildProcess() {
    if (pid_ != 0) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::finish(std::chrono::seconds timeout) {
    if (pid_ == 0) {
        // A second call answers the result already found.
        return exitedWell_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = 0;
            return exitedWell_ = false;
        }
        // Polls every 100 ms; a 2 second timeout allows about 20 checks before the group is
        // killed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    pid_ = 0;
    // A child ended by a signal fails WIFEXITED and so counts as not ending well.
    return exitedWell_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qmtest
