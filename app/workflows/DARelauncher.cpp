/*
 * Relaunches the program by resolving the path of the running executable and passing it, with the
 * given arguments, to `Workspace::launchApplication`.
 */
#include "DARelauncher.h"

#include "Log.h"
#include "Workspace.h"

#include <filesystem>

namespace quillmoor {

bool DARelauncher::relaunch(const std::vector<std::string>& arguments) {
    std::error_code error;
    // The /proc link holds the running executable's absolute path; where it cannot be read,
    // nothing is launched and false is returned.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        cookies::Log::message("DARelauncher", "Cannot find the running program: " + error.message());
        return false;
    }
    return cookies::Workspace::launchApplication(executable, arguments);
}

} // namespace quillmoor
