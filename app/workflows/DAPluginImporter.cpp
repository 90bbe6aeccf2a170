#include "DAPluginImporter.h"

#include "DAAlert.h"
#include "DATranslation.h"
#include "FileSystem.h"

#include <fmt/format.h>

#include <unistd.h>

namespace quillmoor {

namespace fs = std::filesystem;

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
    // that failed half-way is never found by the loader. Links are copied as
    // links, never followed.
    const fs::path partial =
        pluginFolder_ / fmt::format(".{}.partial-{}", bundle.filename().string(), ::getpid());
    fs::remove_all(partial, error);
    fs::copy(bundle, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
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
    std::error_code error;
    if (!install(bundle, error)) {
        DAAlert::alertWithMessageText(
            ui_, trf("The plugin \"{}\" could not be installed because an error occurred.", name),
            error.message(), true);
        return {DAImportResult::Status::Failed};
    }
    DAAlert::alertWithMessageText(ui_, trf("The plugin \"{}\" has been successfully installed.", name),
                                  tr("Please relaunch Quillmoor to use it."), false);
    return {DAImportResult::Status::Imported, 1};
}

} // namespace quillmoor
