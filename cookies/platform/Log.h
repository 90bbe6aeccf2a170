#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace cookies {

// The one log sink of the process. Every line goes to the log file once one is
// set, and to standard error unless that is silenced; an alert (an error of
// the command itself) goes to standard error even then. Tests install a
// capture function to see what was logged.
class Log {
  public:
    using Capture = std::function<void(const std::string& line)>;

    // Writes one line exactly as given.
    static void line(std::string_view text);

    // "[<className>] <message>"
    static void message(std::string_view className, std::string_view message);

    // "[<className>] <message>", said on standard error even when it is
    // silenced: the command itself failed and the user must hear why.
    static void alert(std::string_view className, std::string_view message);

    // "[<className>] Quillmoor has encountered an error: "<description>" (<domain> Error <code>)"
    static void error(std::string_view className, std::string_view description, std::string_view domain,
                      long code);

    // Also append every line to this file (empty path: stop); a new file is
    // readable by its owner only.
    static void setLogFile(const std::filesystem::path& path);
    // Whether lines are echoed to standard error (default: yes).
    static void setStandardErrorEnabled(bool enabled);
    // Whether a line already echoed to standard error is echoed again
    // (default: yes). The log file and the capture always get every line.
    static void setStandardErrorRepeats(bool repeats);
    // Installs a capture that receives every line; returns the previous one.
    static Capture setCapture(Capture capture);
};

} // namespace cookies
