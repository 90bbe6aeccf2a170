#include "Log.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_set>

namespace cookies {
namespace {

struct LogState {
    std::mutex mutex;
    std::filesystem::path file;
    bool toStandardError = true;
    bool repeats = true;
    std::unordered_set<std::string> echoed;
    Log::Capture capture;
};

LogState& state() {
    static LogState s;
    return s;
}

} // namespace

void Log::line(std::string_view text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.capture) {
        s.capture(std::string(text));
    }
    if (s.toStandardError && (s.repeats || s.echoed.emplace(text).second)) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    if (!s.file.empty()) {
        std::ofstream out(s.file, std::ios::app);
        if (out) {
            out << text << '\n';
        }
    }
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
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.capture, capture);
    return capture;
}

} // namespace cookies
