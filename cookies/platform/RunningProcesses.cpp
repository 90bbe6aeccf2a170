/*
 * Scans the numeric entries of /proc and keeps those owned by the current user id. It reads each
 * process's kernel name from its comm file and compares it with the wanted names, cut to the same
 * 15-character limit. It returns on the first match, and a process that ends mid-scan is simply
 * skipped.
 */
#include "RunningProcesses.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cookies {

bool RunningProcesses::isRunning(const std::vector<std::string>& programNames) {
    constexpr std::size_t kProcessNameLength = 15;
    const uid_t user = ::getuid();
    std::error_code ec;
    // The error_code form never throws. An iteration error ends the scan, and the method then
    // reports false.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        struct stat info {};
        // Ownership is judged by the owner of the /proc/<pid> directory.
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        std::ifstream stream(it->path() / "comm");
        std::string name;
        if (!std::getline(stream, name)) {
            continue;
        }
        for (const auto& wanted : programNames) {
            // The kernel cuts comm to 15 characters, so each wanted name is cut the same way.
            // "chromium-browser" has 16 characters and is compared as "chromium-browse".
            if (name == wanted.substr(0, kProcessNameLength)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace cookies
