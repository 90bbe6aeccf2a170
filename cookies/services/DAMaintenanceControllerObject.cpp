/*
 * Turns one manifest location string into a path bound to its task. The constructor walks the
 * browser modules, builds each one's placeholder with placeholderForName, asks
 * profileFolderOfModule for the folder it stands for and substitutes every occurrence. It then
 * records a trailing "/" as recursive and expands "~" through the environment. Nothing changes
 * after the constructor returns.
 */
#include "DAMaintenanceControllerObject.h"

#include "DAChromeFamily.h"

#include <fmt/format.h>

#include <cctype>

namespace cookies {

std::string DAMaintenanceControllerObject::placeholderForName(const std::string& name) {
    std::string upper;
    upper.reserve(name.size());
    for (const unsigned char c : name) {
        // Each byte is upper-cased on its own and only blanks become "_", so "Foo Bar" gives
        // "%FOO_BAR_PROFILE_DIR%"; characters such as "-" or "." pass through unchanged.
        upper.push_back(c == ' ' ? '_' : static_cast<char>(std::toupper(c)));
    }
    return "%" + upper + "_PROFILE_DIR%";
}

std::optional<std::filesystem::path>
DAMaintenanceControllerObject::profileFolderOfModule(DABrowserInstance& module) {
    const auto database = module.pathToDatabase();
    if (!database) {
        return std::nullopt;
    }
    auto folder = database->parent_path();
    // Current Chrome-family browsers keep the database one level down, in the
    // profile's "Network" folder; the placeholder names the profile itself.
    if (folder.filename() == "Network" && dynamic_cast<DAChromeFamily*>(&module) != nullptr) {
        folder = folder.parent_path();
    }
    return folder;
}

DAMaintenanceControllerObject::DAMaintenanceControllerObject(const std::string& location, unsigned long task,
                                                             const std::vector<DABrowserInstancePtr>& modules,
                                                             const Environment& environment)
    : task_(task) {
    std::string replaced = location;
    for (const auto& module : modules) {
        // Once no "%" remains there is nothing left to substitute, so the remaining modules are
        // skipped without asking for their names or folders.
        if (!module || replaced.find('%') == std::string::npos) {
            continue;
        }
        const auto name = module->name();
        if (!name) {
            continue;
        }
        const std::string placeholder = placeholderForName(*name);
        if (replaced.find(placeholder) == std::string::npos) {
            continue;
        }
        const auto folder = profileFolderOfModule(*module);
        if (!folder) {
            continue;
        }
        const std::string text = folder->string();
        // The next search starts after the inserted folder text, so a folder that itself contains
        // the placeholder is not substituted again and the loop ends.
        for (auto at = replaced.find(placeholder); at != std::string::npos;
             at = replaced.find(placeholder, at + text.size())) {
            replaced.replace(at, placeholder.size(), text);
        }
    }
    // Decided on the substituted string before "~" is expanded, so "~/" counts as recursive; an
    // empty location does not.
    recursive_ = !replaced.empty() && replaced.back() == '/';
    location_ = environment.expandTilde(replaced).string();
}

std::string DAMaintenanceControllerObject::description() const {
    return fmt::format("DAMaintenanceControllerObject <{} location: {} task: {}>",
                       static_cast<const void*>(this), location_, task_);
}

} // namespace cookies
