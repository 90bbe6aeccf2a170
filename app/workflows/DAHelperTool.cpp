/*
 * Decides whether the program that the schedule jobs launch is present and current, and installs
 * or refreshes it. In the macos layout the running program is copied to usr/bin under the
 * environment's root. In other layouts nothing is copied; the jobs are rewritten through the
 * supplied callback. Whether the helper is current is judged by comparing MD5 digests of files.
 * checkForHelperToolUpdate chains the two checks and installs only when a helper exists and
 * differs.
 */
#include "DAHelperTool.h"

#include "Crypto.h"
#include "DATranslation.h"
#include "FileSystem.h"
#include "Log.h"

#include <fmt/format.h>

namespace quillmoor {

namespace fs = std::filesystem;

namespace {
constexpr const char* kClassName = "DAHelperTool";
constexpr const char* kErrorDomain = "DAHelperToolErrorDomain";
} // namespace

DAHelperTool::DAHelperTool(UserInterface& ui, cookies::Environment environment, cookies::LaunchAgents& agents,
                           fs::path resource, std::function<bool()> rewriteJobs)
    : ui_(ui), environment_(std::move(environment)), agents_(agents), resource_(std::move(resource)),
      rewriteJobs_(std::move(rewriteJobs)) {}

fs::path DAHelperTool::installedPath() const {
    return environment_.rooted("/usr/bin/quillmoor");
}

std::optional<std::string> DAHelperTool::digestOfFile(const fs::path& file) {
    const auto bytes = cookies::FileSystem::readFile(file);
    if (!bytes) {
        return std::nullopt;
    }
    // An unreadable file gives nothing rather than a digest, so comparisons treat it as unknown.
    return cookies::Crypto::hex(cookies::Crypto::md5(*bytes));
}

bool DAHelperTool::helperToolInstalled() const {
    std::error_code error;
    if (environment_.isMacOSLayout()) {
        // A missing path and a filesystem error both count as not installed.
        return fs::exists(installedPath(), error);
    }
    // The jobs start the program itself.
    return !resource_.empty() && fs::exists(resource_, error);
}

bool DAHelperTool::helperToolNeedsUpdate() const {
    if (environment_.isMacOSLayout()) {
        const auto current = digestOfFile(resource_);
        // An unreadable resource answers false. An unreadable installed copy gives nothing, which
        // differs from the resource's digest and so asks for an update.
        return current && digestOfFile(installedPath()) != current;
    }
    // Jobs naming the running program are current without reading it.
    std::optional<std::string> current;
    for (const auto& program : agents_.programsOfJobs()) {
        if (program == resource_) {
            continue;
        }
        // The resource is read at most once, and only when some job names a different program. If
        // it cannot be read, no update is asked for.
        if (!current && !(current = digestOfFile(resource_))) {
            return false;
        }
        if (digestOfFile(program) != current) {
            return true;
        }
    }
    return false;
}

void DAHelperTool::showFailure(const std::string& description) {
    ui_.showMessage(tr("Quillmoor couldn't install its helper tool. Schedules will not be available."),
                    description, UserInterface::Style::Critical);
}

bool DAHelperTool::installTool(bool update) {
    (void)update;
    if (!environment_.isMacOSLayout()) {
        if (!rewriteJobs_()) {
            cookies::Log::error(kClassName, "The schedules' jobs could not be written.", kErrorDomain, 1);
            showFailure(tr("The schedules' jobs could not be written."));
            return false;
        }
        return true;
    }
    // Never into the machine's own "/usr/bin": that needs administrator
    // rights, which this program does not ask for.
    const auto target = installedPath();
    // An empty root is treated like the system root, so only an environment rooted elsewhere gets
    // the copy.
    if (environment_.root() == "/" || environment_.root().empty()) {
        const std::string description =
            tr("Installing into the system's folders needs administrator rights.");
        cookies::Log::error(kClassName, description, kErrorDomain, -60005);
        showFailure(description);
        return false;
    }
    std::error_code error;
    // copy_file is skipped when the folder could not be made, so error holds the first failure.
    fs::create_directories(target.parent_path(), error);
    if (!error) {
        fs::copy_file(resource_, target, fs::copy_options::overwrite_existing, error);
    }
    if (error) {
        cookies::Log::message(kClassName, fmt::format("Failed to install helper tool. ({})", error.value()));
        showFailure(trf("Failed to install helper tool. (OSStatus error {})", error.value()));
        return false;
    }
    return true;
}

bool DAHelperTool::checkForHelperToolUpdate() {
    // Both checks must pass; a missing helper is not installed from here.
    if (!helperToolInstalled() || !helperToolNeedsUpdate()) {
        return false;
    }
    return installTool(true);
}

} // namespace quillmoor
