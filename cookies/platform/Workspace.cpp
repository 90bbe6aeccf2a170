/*
 * Checks and launches external programs for the Workspace calls. Each public method first checks
 * the executable (an absolute path to a regular, executable file) and, for addresses, the address
 * itself, then hands an argument vector to launchDetached. launchDetached forks twice so the
 * program runs in its own session and this process never waits on it, and reads a close-on-exec
 * pipe to learn whether the exec failed. On platforms other than macOS, the default opener is the
 * first absolute $PATH folder that holds an executable xdg-open. Each failure is logged under the
 * class name and answered as false.
 */
#include "Workspace.h"

#include "Log.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__) && __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

// The child passes this process's environment unchanged to execve.
extern char** environ;

namespace cookies {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClassName = "Workspace";

// Relative paths are refused outright, so no search path is consulted; a missing file or a
// directory yields false through the error code instead of throwing.
bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return path.is_absolute() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Whether the address may be handed to a program as its argument.
bool isAcceptableURL(const std::string& url, const std::string& program) {
    std::string problem;
    if (url.empty()) {
        problem = "the address is empty";
    } else if (url.find('\0') != std::string::npos) {
        problem = "the address contains a NUL character";
    } else if (url.front() == '-') {
        problem = "the address begins with \"-\" and would be read as an option";
    }
    if (problem.empty()) {
        return true;
    }
    Log::message(kClassName, fmt::format("Not opening \"{}\" with \"{}\": {}.", url, program, problem));
    return false;
}

// A descriptor above the standard ones, closed on exec, so that moving the
// standard streams in the child cannot overwrite it.
int highDescriptor(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    // F_DUPFD_CLOEXEC takes the lowest free descriptor of at least 3. For example, if /dev/null
    // opened as 0 because standard input was closed, the copy lands at 3 or above, so the child's
    // dup2 onto 0 cannot clobber it. The original is closed and the copy's result is returned.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Starts the program detached: a first child starts a new session and forks
// the program, then exits at once, so the program is adopted by init and
// never becomes our zombie. The program's standard streams are /dev/null.
// A pipe closed on exec tells whether the exec itself succeeded.
bool launchDetached(const fs::path& program, const std::vector<std::string>& arguments) {
    // storage owns the strings and argv points into them, so storage must not grow once the
    // pointers are taken and must live until execve.
    std::vector<std::string> storage;
    storage.push_back(program.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // /dev/null and the pipe are both opened before forking, because the child may only make
    // async-signal-safe calls afterwards.
    const int devNull = highDescriptor(::open("/dev/null", O_RDWR | O_CLOEXEC));
    std::array<int, 2> status{-1, -1};
    if (devNull < 0 || ::pipe2(status.data(), O_CLOEXEC) != 0) {
        const int error = errno;
        if (devNull >= 0) {
            ::close(devNull);
        }
        Log::message(kClassName,
                     fmt::format("Cannot start \"{}\": {}", storage.front(), std::strerror(error)));
        return false;
    }
    status[0] = highDescriptor(status[0]);
    status[1] = highDescriptor(status[1]);

    // The first child becomes a session leader; the program is its child, so it is not a session
    // leader itself.
    const pid_t first = ::fork();
    if (first == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t second = ::fork();
        // The first child exits with status 0 whether or not the second fork worked; a failed fork
        // is reported only through the pipe.
        if (second != 0) {
            if (second < 0) {
                const int error = errno;
                [[maybe_unused]] const auto written = ::write(status[1], &error, sizeof error);
            }
            ::_exit(0);
        }
        // The signal mask and ignored dispositions survive exec, so the program would otherwise
        // start with this process's blocked and ignored signals; each one is reset to its default.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            ::sigaction(signal, &defaults, nullptr);
        }
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
#if defined(CLOSE_RANGE_CLOEXEC)
        ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
        ::execve(argv[0], argv.data(), environ);
        // Reached only when execve fails. Its errno goes to the parent; exit status 127 is never
        // read, because nothing waits for this grandchild.
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(status[1], &error, sizeof error);
        ::_exit(127);
    }

    // errno is saved before the close calls can change it.
    const int forkError = first < 0 ? errno : 0;
    ::close(status[1]);
    ::close(devNull);
    if (first < 0) {
        ::close(status[0]);
        Log::message(kClassName,
                     fmt::format("Cannot start \"{}\": {}", storage.front(), std::strerror(forkError)));
        return false;
    }
    // Only the first child is reaped. It exits right after its fork, so this wait is short; EINTR
    // retries it.
    while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t count = 0;
    do {
        count = ::read(status[0], &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    ::close(status[0]);
    // A full int means a child wrote an errno. After a successful exec every write end is closed,
    // read returns 0 at end of file, and the launch counts as a success.
    if (count == static_cast<ssize_t>(sizeof childError)) {
        Log::message(kClassName,
                     fmt::format("Cannot start \"{}\": {}", storage.front(), std::strerror(childError)));
        return false;
    }
    return true;
}

std::optional<fs::path> defaultOpener() {
#ifdef __APPLE__
    return fs::path("/usr/bin/open");
#else
    // An unset or empty PATH falls back to a fixed list of three folders.
    const char* variable = std::getenv("PATH");
    const std::string path =
        (variable != nullptr && *variable != '\0') ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The loop runs while start is at most the size, so a trailing colon still yields a final
    // empty entry; e.g. "/usr/bin:" checks "/usr/bin", then "", and stops with start at 10. Empty
    // and relative entries are skipped instead of meaning the current folder.
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (!folder.empty() && folder.front() == '/') {
            const fs::path candidate = fs::path(folder) / "xdg-open";
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
#endif
}

} // namespace

bool Workspace::openURL(const std::string& url) {
    const auto opener = defaultOpener();
    if (!opener) {
        Log::message(kClassName, fmt::format("Cannot open \"{}\": xdg-open was not found.", url));
        return false;
    }
    // The address is checked after the opener is found, so the log names the program that would
    // have received it.
    if (!isAcceptableURL(url, opener->string())) {
        return false;
    }
    return launchDetached(*opener, {url});
}

bool Workspace::openURLWithApplication(const fs::path& executable, const std::string& url) {
    if (!isExecutableFile(executable)) {
        Log::message(kClassName, fmt::format("Cannot open \"{}\": \"{}\" is not an executable program.", url,
                                             executable.string()));
        return false;
    }
    if (!isAcceptableURL(url, executable.string())) {
        return false;
    }
    return launchDetached(executable, {url});
}

// The arguments are passed as given, without the checks applied to addresses.
bool Workspace::launchApplication(const fs::path& executable, const std::vector<std::string>& arguments) {
    if (!isExecutableFile(executable)) {
        Log::message(kClassName, fmt::format("Cannot start \"{}\": it is not an executable program.",
                                             executable.string()));
        return false;
    }
    return launchDetached(executable, arguments);
}

} // namespace cookies
