#include "DAPluginImporter.h"

#include "DAAlert.h"
#include "DATranslation.h"
#include "FileSystem.h"

#include <fmt/format.h>

#include <unistd.h>

#include <optional>

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

// The first link (or other file that is neither a folder nor a regular
// file) in the bundle, the bundle itself included; nothing when there is
// none. A link could make the installed library a file outside the private
// plug-in folder.
std::optional<fs::path> firstLinkIn(const fs::path& bundle, std::error_code& error) {
    if (fs::is_symlink(fs::symlink_status(bundle, error))) {
        return bundle;
    }
    for (fs::recursive_directory_iterator it(bundle, error), end; !error && it != end; it.increment(error)) {
        const auto status = it->symlink_status(error);
        if (!error && !fs::is_directory(status) && !fs::is_regular_file(status)) {
            return it->path();
        }
    }
    return std::nullopt;
}

} // namespace

bool DAPluginImporter::install(const fs::path& bundle, std::error_code& error) const {
    if (!fs::is_directory(fs::symlink_status(bundle, error)) || error) {
        if (!error) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        return false;
    }
    error = cookies::FileSystem::makePrivateDirectory(pluginFolder_);
    if (error) {
        return false;
    }
    const fs::path target = pluginFolder_ / bundle.filename();
    if (fs::exists(fs::symlink_status(target, error))) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    // The copy is made beside the target and renamed into place, so a bundle
    // that failed half-way is never found by the loader. Links were refused
    // before; one that appeared since is not copied.
    const fs::path partial =
        pluginFolder_ / fmt::format(".{}.partial-{}", bundle.filename().string(), ::getpid());
    fs::remove_all(partial, error);
    fs::copy(bundle, partial, fs::copy_options::recursive | fs::copy_options::skip_symlinks, error);
    if (!error) {
        fs::rename(partial, target, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        return false;
    }
    return true;
}

DAImportResult DAPluginImporter::importPluginAtURL(const fs::path& path) {
    // "Name.qmplugin/" names the same bundle as "Name.qmplugin".
    const fs::path bundle = path.filename().empty() ? path.parent_path() : path;
    const std::string name = bundle.filename().string();
    const auto failed = [&](const std::string& reason) {
        DAAlert::alertWithMessageText(
            ui_, trf("The plugin \"{}\" could not be installed because an error occurred.", name), reason,
            true);
        return DAImportResult{DAImportResult::Status::Failed};
    };
    std::error_code error;
    if (const auto link = firstLinkIn(bundle, error)) {
        return failed(trf("It contains the link \"{}\"; plugins with links are not installed.",
                          link->lexically_relative(bundle.parent_path()).string()));
    }
    // A plug-in is native code: nothing is installed without the user's yes.
    UserInterface::Question question;
    question.message = trf("Do you want to install the plugin \"{}\"?", name);
    question.informativeText =
        tr("A plugin is a program: it runs inside Quillmoor with all of your rights and can read and change "
           "your files. Install it only if you trust where it came from.");
    question.buttons = {tr("Install"), tr("Cancel")};
    question.cancelIndex = 1;
    question.style = UserInterface::Style::Warning;
    if (ui_.ask(question).button != 0) {
        return {DAImportResult::Status::Cancelled};
    }
    if (!install(bundle, error)) {
        return failed(error.message());
    }
    DAAlert::alertWithMessageText(ui_, trf("The plugin \"{}\" has been successfully installed.", name),
                                  tr("Please relaunch Quillmoor to use it."), false);
    return {DAImportResult::Status::Imported, 1};
}

} // namespace quillmoor
