#pragma once

#include "Environment.h"
#include "LaunchAgents.h"
#include "UserInterface.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmoor {

// The program the schedules' jobs start. In the macos layout it is the
// helper tool "quillmoor" that launchd finds in "/usr/bin" (under the
// environment's root); in the linux layout the jobs name the installed
// program by its absolute path, so no administrator rights are needed and
// nothing is copied: the helper is current when every program the jobs name
// exists and has the running program's MD5 digest, and updating it means
// writing the jobs again with the running program's path.
class DAHelperTool {
  public:
    // The interface and the scheduler must outlive the object. `resource`
    // is the program to install (the running one); `rewriteJobs` writes the
    // jobs of every schedule again and answers whether it could.
    DAHelperTool(UserInterface& ui, cookies::Environment environment, cookies::LaunchAgents& agents,
                 std::filesystem::path resource, std::function<bool()> rewriteJobs);

    // Where the macos layout's helper is installed.
    std::filesystem::path installedPath() const;

    bool helperToolInstalled() const;
    bool helperToolNeedsUpdate() const;
    // Installs or updates the helper; a failure is logged and shown.
    bool installTool(bool update);
    // At start: updates an installed helper that differs from the program.
    // Answers whether an update was made.
    bool checkForHelperToolUpdate();

    // The lower-case hexadecimal MD5 digest of a file; nothing when unreadable.
    static std::optional<std::string> digestOfFile(const std::filesystem::path& file);

  private:
    void showFailure(const std::string& description);

    UserInterface& ui_;
    cookies::Environment environment_;
    cookies::LaunchAgents& agents_;
    std::filesystem::path resource_;
    std::function<bool()> rewriteJobs_;
};

} // namespace quillmoor
