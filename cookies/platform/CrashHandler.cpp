/*
 * Installs handle() for the signals in kSignals; it writes a crash log and then lets the signal
 * take its previous course. install() prepares everything handle() reads (the path prefix, program
 * name, version, a warmed-up backtrace and an alternate stack), so the handler itself only formats
 * into stack buffers with Text and civil() and calls low-level system functions. Both handle() and
 * uninstall() put back the handlers saved in gPrevious.
 */
#include "CrashHandler.h"

#include "FileSystem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace cookies {

namespace {

// Position i here matches gPrevious[i], the handler saved for that signal.
constexpr std::array kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathLength = 4096;
constexpr int kMaximumFrames = 128;

// Prepared at installation; only read in the handler.
char gPrefix[kPathLength]; // "<folder>/<program>_"
char gProgram[256];
char gVersion[64];
// Written only while gInstalled is false, so reinstalling keeps the handlers from before the first
// install.
std::array<struct sigaction, kSignals.size()> gPrevious{};
bool gInstalled = false;
// Used through SA_ONSTACK, so a stack-overflow fault still leaves the handler room to run.
alignas(16) char gAlternateStack[64 * 1024];

// ---- async-signal-safe text building

struct Text {
    char* at;
    char* end;
    void add(const char* text) {
        while (*text != 0 && at < end) {
            *at++ = *text++;
        }
    }
    // Digits are gathered least significant first, zero-padded up to width and then copied out in
    // reverse; value 7 with width 2 gathers '7','0' and writes "07". Output past end is dropped
    // silently.
    void number(std::uint64_t value, int base = 10, int width = 0) {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % static_cast<unsigned>(base)];
            value /= static_cast<unsigned>(base);
        } while (value != 0 && count < 32);
        while (count < width && count < 32) {
            digits[count++] = '0';
        }
        while (count > 0 && at < end) {
            *at++ = digits[--count];
        }
    }
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// UTC calendar fields from seconds since 1970, by arithmetic only.
void civil(std::int64_t seconds, int fields[6]) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero, so a negative remainder moves back one day; seconds -1 gives
    // days -1 and rest 86399, the last second of the day before the epoch.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Months are counted from March so the leap day ends the year; seconds 0 yields era 4,
    // dayOfYear 306 and monthIndex 10, hence month 1, year 1970, day 1.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    fields[0] = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    fields[1] = static_cast<int>(month);
    fields[2] = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    fields[3] = static_cast<int>(rest / 3600);
    fields[4] = static_cast<int>(rest % 3600 / 60);
    fields[5] = static_cast<int>(rest % 60);
}

// Loops over partial writes and retries on EINTR; any other error or a zero-byte write abandons
// the rest, since nothing can be reported from inside the handler.
void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void handle(int signal, siginfo_t* info, void*) {
    // Saved and put back before returning, since the calls below may change errno under the
    // interrupted code.
    const int savedErrno = errno;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int date[6];
    civil(now.tv_sec, date);

    char path[kPathLength + 64];
    Text name{path, path + sizeof path - 1};
    name.add(gPrefix);
    name.number(static_cast<std::uint64_t>(date[0]), 10, 4);
    name.add("-");
    name.number(static_cast<std::uint64_t>(date[1]), 10, 2);
    name.add("-");
    name.number(static_cast<std::uint64_t>(date[2]), 10, 2);
    name.add("-");
    name.number(static_cast<std::uint64_t>(date[3]), 10, 2);
    name.number(static_cast<std::uint64_t>(date[4]), 10, 2);
    name.number(static_cast<std::uint64_t>(date[5]), 10, 2);
    name.add("_");
    name.number(static_cast<std::uint64_t>(::getpid()));
    name.add(".crash");
    *name.at = 0;

    // O_EXCL never overwrites: when the name already exists, as for a second crash of the same
    // process in the same second, no log is written; 0600 keeps it readable by the owner only.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char header[1024];
        Text text{header, header + sizeof header};
        text.add("Process:         ");
        text.add(gProgram);
        text.add(" [");
        text.number(static_cast<std::uint64_t>(::getpid()));
        text.add("]\nVersion:         ");
        text.add(gVersion);
        text.add("\nDate/Time:       ");
        text.number(static_cast<std::uint64_t>(date[0]), 10, 4);
        text.add("-");
        text.number(static_cast<std::uint64_t>(date[1]), 10, 2);
        text.add("-");
        text.number(static_cast<std::uint64_t>(date[2]), 10, 2);
        text.add(" ");
        text.number(static_cast<std::uint64_t>(date[3]), 10, 2);
        text.add(":");
        text.number(static_cast<std::uint64_t>(date[4]), 10, 2);
        text.add(":");
        text.number(static_cast<std::uint64_t>(date[5]), 10, 2);
        text.add(" UTC\nSignal:          ");
        text.add(signalName(signal));
        text.add(" (");
        text.number(static_cast<std::uint64_t>(signal));
        text.add(")\nAddress:         0x");
        text.number(reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr), 16, 16);
        text.add("\n\nBacktrace of the crashing thread:\n");
        writeAll(fd, header, static_cast<std::size_t>(text.at - header));
        void* frames[kMaximumFrames];
        // Frames follow the header, written straight to fd by backtrace_symbols_fd; fsync puts the
        // log on disk before the process ends.
        const int count = ::backtrace(frames, kMaximumFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }

    // The signal ends the process as it would have without us.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    errno = savedErrno;
    // si_code at or below zero marks a signal sent by a process (kill, raise, sigqueue and the
    // like) rather than a fault; raised again here, it stays blocked until the handler returns and
    // then meets the restored handler.
    if (info == nullptr || info->si_code <= 0) {
        // Sent by another process (or raised): send it again.
        ::raise(signal);
    }
    // A fault repeats when the faulting instruction runs again.
}

void copy(char* target, std::size_t size, const std::string& text) {
    const auto length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = 0;
}

} // namespace

bool CrashHandler::install(const std::filesystem::path& folder, const std::string& program,
                           const std::string& version) {
    if (FileSystem::makePrivateDirectory(folder)) {
        return false;
    }
    const auto prefix = (folder / (program + "_")).string();
    // Refused rather than cut, since a cut prefix would name a different file path.
    if (prefix.size() >= kPathLength) {
        return false;
    }
    copy(gPrefix, sizeof gPrefix, prefix);
    copy(gProgram, sizeof gProgram, program);
    copy(gVersion, sizeof gVersion, version);

    // The first backtrace loads what it needs; later ones allocate nothing.
    void* frames[4];
    ::backtrace(frames, 4);

    stack_t alternate{};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handle;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, gInstalled ? nullptr : &gPrevious[i]) != 0) {
            return false;
        }
    }
    gInstalled = true;
    return true;
}

void CrashHandler::uninstall() {
    if (!gInstalled) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = false;
}

} // namespace cookies
