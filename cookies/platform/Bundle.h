#pragma once

#include "PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cookies {

// A set of resources with an identity and an information dictionary. The
// library and the program each have one; both read the resources folder
// installed beside the binaries (or the build tree's, before installing).
class Bundle {
  public:
    static constexpr const char* kLibraryIdentifier = "de.orrindale.cookiesframework";
    static constexpr const char* kProgramIdentifier = "de.orrindale.quillmoor";

    Bundle(std::filesystem::path resourcesFolder, std::string identifier, PropertyList::Dictionary info);

    // The library's and the program's bundles.
    static const Bundle& libraryBundle();
    static const Bundle& mainBundle();

    // Where the resources are: $QUILLMOOR_RESOURCES when set, else
    // "<prefix>/share/quillmoor/resources" beside the installed library, else
    // the build tree's resources folder.
    static std::filesystem::path defaultResourcesFolder();
    // The absolute path of the running program's executable, with every
    // symbolic link resolved; empty when it cannot be found (the file was
    // deleted or replaced since it started).
    static std::filesystem::path executablePath();

    const std::filesystem::path& resourcesFolder() const { return resourcesFolder_; }
    const std::string& bundleIdentifier() const { return identifier_; }

    // "<folder>/<name>.<type>" when that file exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                         const std::string& type) const;

    // Keys such as "CFBundleShortVersionString", "CFBundleVersion", "CFBundleName".
    const PropertyList& objectForInfoDictionaryKey(const std::string& key) const;
    std::string shortVersionString() const;

  private:
    std::filesystem::path resourcesFolder_;
    std::string identifier_;
    PropertyList info_;
};

} // namespace cookies
