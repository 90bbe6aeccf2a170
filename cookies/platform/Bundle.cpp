/*
 * Decides where the library's and the program's resources live and gives each a fixed identity.
 * `defaultResourcesFolder` uses an environment variable when it is set. Otherwise it compares the
 * folder of the loaded shared object with the build directory, then chooses either the build
 * tree's resources or a path relative to the installed library. `libraryBundle` and `mainBundle`
 * each build one Bundle on first use, with a small info dictionary whose versions come from the
 * build-time QM_VERSION. `pathForResource` answers only for regular files that exist.
 */
#include "Bundle.h"

#include <cstdlib>
#include <dlfcn.h>

namespace cookies {
namespace {

PropertyList::Dictionary infoNamed(const std::string& name, const std::string& identifier) {
    return {{"CFBundleName", name},
            {"CFBundleIdentifier", identifier},
            {"CFBundleShortVersionString", QM_VERSION},
            {"CFBundleVersion", QM_VERSION}};
}

// The folder of the shared object this code was loaded from.
std::optional<std::filesystem::path> libraryFolder() {
    Dl_info info{};
    // Given the address of a function in this library, dladdr names the file that contains it; if
    // that fails, the build-tree resources are used.
    if (::dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr) {
        return std::nullopt;
    }
    std::error_code ec;
    // canonical resolves symbolic links, so the result is the folder of the real file.
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) {
        return std::nullopt;
    }
    return path.parent_path();
}

// Whether the library runs from the tree it was built in.
bool isInBuildTree(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto buildTree = std::filesystem::weakly_canonical(QM_BUILD_DIR, ec);
    if (ec) {
        return false;
    }
    const auto relative = folder.lexically_relative(buildTree);
    // An empty relative path (no common root) or one that starts with ".." means the folder is
    // outside the build tree. With a build directory of /src/build, the folder /src/build/lib
    // gives "lib", so the result is true.
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

Bundle::Bundle(std::filesystem::path resourcesFolder, std::string identifier, PropertyList::Dictionary info)
    : resourcesFolder_(std::move(resourcesFolder)), identifier_(std::move(identifier)),
      info_(std::move(info)) {}

std::filesystem::path Bundle::defaultResourcesFolder() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("QUILLMOOR_RESOURCES"); env != nullptr && *env != '\0') {
        return env;
    }
    const auto folder = libraryFolder();
    if (!folder || isInBuildTree(*folder)) {
        return QM_BUILD_RESOURCES_DIR;
    }
    // Installed: the resources are where the install put them, relative to
    // the library's folder, and never the build tree's.
    return (*folder / QM_RESOURCES_FROM_LIBRARY).lexically_normal();
}

const Bundle& Bundle::libraryBundle() {
    // A function-local static is built once, on first call, so the resources folder is fixed then;
    // later changes to the environment have no effect.
    static const Bundle bundle(defaultResourcesFolder(), kLibraryIdentifier,
                               infoNamed("Cookies", kLibraryIdentifier));
    return bundle;
}

const Bundle& Bundle::mainBundle() {
    static const Bundle bundle(defaultResourcesFolder(), kProgramIdentifier,
                               infoNamed("Quillmoor", kProgramIdentifier));
    return bundle;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
    // A name containing a separator or ".." is refused, so it cannot name a file outside the
    // folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        return std::nullopt;
    }
    auto path = resourcesFolder_ / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    // With the error_code form, a failed check gives false rather than throwing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

const PropertyList& Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    return info_[key];
}

std::string Bundle::shortVersionString() const {
    return objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
}

std::filesystem::path Bundle::executablePath() {
    std::error_code error;
    // The link is resolved through the Linux process filesystem; on failure the path is empty.
    auto path = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

} // namespace cookies
