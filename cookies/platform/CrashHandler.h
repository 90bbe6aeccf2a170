#pragma once

#include <filesystem>
#include <string>

namespace cookies {

// Writes a crash log when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): the signal, the faulting address, the
// crashing thread's backtrace, the program's name and version and the time,
// into "<folder>/<program>_<date>-<time>_<pid>.crash". The handler uses only
// async-signal-safe calls (everything it needs is prepared when it is
// installed, on an alternate stack so a stack overflow is caught too), then
// lets the signal end the process as it would have.
class CrashHandler {
  public:
    // Installs the handler; the folder is made (private) when missing.
    // False when the folder cannot be made or the handler not installed.
    static bool install(const std::filesystem::path& folder, const std::string& program,
                        const std::string& version);
    // Puts the previous handlers back.
    static void uninstall();
};

} // namespace cookies
