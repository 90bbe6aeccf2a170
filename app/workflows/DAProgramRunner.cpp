/*
 * Runs a helper program with `posix_spawnp` and collects its standard output through a pipe,
 * bounded in size and in time. `run` polls the pipe and `waitpid` in turns until the child has
 * ended and the pipe is drained. A child that outlives `kTimeLimit` is killed together with its
 * process group and reaped before returning.
 */
#include "DAProgramRunner.h"

#include "Log.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmoor {

namespace {
constexpr const char* kClassName = "DAProgramRunner";

// Spawns the program with its output on the pipe's write end; -1 on failure.
pid_t spawn(const std::vector<std::string>& arguments, int output) {
    // The words are copied because `argv` needs mutable `char*` pointers that must stay valid
    // until the spawn returns.
    std::vector<std::string> words(arguments);
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and standard error are opened on /dev/null, and the pipe's write end becomes
    // standard output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and every signal at its default action, whatever
    // the caller blocks or ignores.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A process group of 0 makes the child lead a new group whose ID is its pid; that is what lets
    // `kill(-pid, ...)` reach its descendants too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // `posix_spawnp` searches `PATH` for the name and returns its error code directly rather than
    // through `errno`.
    const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        cookies::Log::message(kClassName,
                              fmt::format("Cannot run \"{}\": {}", words[0], std::strerror(error)));
        return -1;
    }
    return pid;
}
} // namespace

DAProgramRunner::Result DAProgramRunner::run(const std::vector<std::string>& arguments) {
    Result result;
    if (arguments.empty()) {
        return result;
    }
    std::array<int, 2> pipeEnds{-1, -1};
    // `O_CLOEXEC` keeps both ends out of the child; only the `dup2` copy on standard output
    // survives the exec.
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t pid = spawn(arguments, pipeEnds[1]);
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    std::array<char, 4096> buffer{};
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd request{pipeEnds[0], POLLIN, 0};
            // A 50 ms poll lets the loop check the child's status and the deadline between reads.
            if (::poll(&request, 1, 50) > 0) {
                const ssize_t count = ::read(pipeEnds[0], buffer.data(), buffer.size());
                if (count > 0) {
                    // Output past the cap is read and dropped, so the child never blocks on a full
                    // pipe; with 65,000 bytes held and 4096 read, only 536 are kept.
                    result.output.append(
                        buffer.data(),
                        std::min(static_cast<std::size_t>(count),
                                 kMaximumOutput - std::min(kMaximumOutput, result.output.size())));
                } else if (count == 0 || errno != EINTR) {
                    // End of file or an error other than `EINTR` stops reading; after that the
                    // loop sleeps 20 ms per turn instead of polling.
                    open = false;
                }
            }
        } else {
            ::usleep(20'000);
        }
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid && !open) {
            break;
        }
        // The child has ended while the pipe is still open, so what is already buffered is read
        // without blocking until nothing is left or the cap is reached.
        if (waited == pid) {
            // Whatever is left in the pipe.
            ssize_t count = 0;
            ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
            while ((count = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0 &&
                   result.output.size() < kMaximumOutput) {
                result.output.append(buffer.data(), static_cast<std::size_t>(count));
            }
            break;
        }
        // Any failure of `waitpid` other than an interrupted call ends the run with status -1 and
        // no output.
        if (waited < 0 && errno != EINTR) {
            ::close(pipeEnds[0]);
            return {-1, {}};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(pipeEnds[0]);
            cookies::Log::message(kClassName, fmt::format("\"{}\" did not end in time.", arguments.front()));
            return {-1, {}};
        }
    }
    ::close(pipeEnds[0]);
    // A child ended by a signal has no exit status and reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace quillmoor
