#include "Log.h"

#include "TerminalText.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

namespace cookies {
namespace {

struct LogState {
    std::mutex mutex;
    std::filesystem::path file;
    bool toStandardError = true;
    bool repeats = true;
    std::unordered_set<std::string> echoed;
    // Shared so a line can call it after Log's lock is released.
    std::shared_ptr<const Log::Capture> capture;
    // Lines being handed to a capture right now; a replaced capture is not
    // called any more once setCapture returns.
    int capturing = 0;
    std::condition_variable captured;
};

LogState& state() {
    static LogState s;
    return s;
}

// Appends one line to the log file. A new file is the owner's only (0600):
// the lines name the user's sites and folders. A symbolic link, or anything
// but a regular file, at the file's place is never written through.
void appendLine(const std::filesystem::path& file, std::string_view text) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    std::string bytes(text);
    bytes += '\n';
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Writes one line to every sink; an alert reaches standard error even when
// it is silenced.
void write(std::string_view text, bool alert) {
    // The sinks are called after the lock is released: a sink may take locks
    // of its own, and a line may be logged while another lock is held.
    std::shared_ptr<const Log::Capture> capture;
    std::filesystem::path file;
    bool echo = false;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        capture = s.capture;
        if (capture) {
            ++s.capturing;
        }
        file = s.file;
        echo = (s.toStandardError || alert) && (s.repeats || s.echoed.emplace(text).second);
    }
    if (capture) {
        if (*capture) {
            (*capture)(std::string(text));
        }
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (--s.capturing == 0) {
            s.captured.notify_all();
        }
    }
    // A line may hold text from outside (a cookie's name, a store's error):
    // what reaches the terminal or the file never carries control sequences.
    const std::string shown = TerminalText::printable(text, true);
    if (echo) {
        std::fprintf(stderr, "%s\n", shown.c_str());
    }
    if (!file.empty()) {
        appendLine(file, shown);
    }
}

} // namespace

void Log::line(std::string_view text) {
    write(text, false);
}

void Log::alert(std::string_view className, std::string_view message) {
    write(fmt::format("[{}] {}", className, message), true);
}

void Log::message(std::string_view className, std::string_view message) {
    line(fmt::format("[{}] {}", className, message));
}

void Log::error(std::string_view className, std::string_view description, std::string_view domain,
                long code) {
    line(fmt::format("[{}] Quillmoor has encountered an error: \"{}\" ({} Error {})", className, description,
                     domain, code));
}

void Log::setStandardErrorRepeats(bool repeats) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.repeats = repeats;
    s.echoed.clear();
}

void Log::setLogFile(const std::filesystem::path& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.file = path;
}

void Log::setStandardErrorEnabled(bool enabled) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.toStandardError = enabled;
}

Log::Capture Log::setCapture(Capture capture) {
    std::shared_ptr<const Capture> previous;
    {
        auto& s = state();
        std::unique_lock lock(s.mutex);
        previous =
            std::exchange(s.capture, capture ? std::make_shared<const Capture>(std::move(capture)) : nullptr);
        s.captured.wait(lock, [&s] { return s.capturing == 0; });
    }
    return previous ? *previous : Capture();
}

} // namespace cookies
