/*
 * Maps a file's lower-cased extension to one of three importers and returns that importer's
 * result, so "Foo.SIF" and a bundle path "x.qmplugin/" are accepted too.
 */
#include "DAFileImporter.h"

#include <algorithm>
#include <cctype>

namespace quillmoor {

namespace {

// The extension without its dot, in lower case; a bundle's trailing slash is ignored.
std::string extensionOf(const std::filesystem::path& file) {
    // A path ending in a slash has an empty filename, so its parent is used instead: "x.qmplugin/"
    // gives "qmplugin".
    const std::filesystem::path named = file.filename().empty() ? file.parent_path() : file;
    std::string extension = named.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

} // namespace

bool DAFileImporter::canImport(const std::filesystem::path& file) {
    const auto extension = extensionOf(file);
    // Must list the same extensions that importFileAtURL dispatches on; otherwise canImport would
    // accept files that then import nothing.
    return extension == "sif" || extension == "sif2" || extension == "txt" || extension == "qmplugin";
}

std::optional<DAImportResult> DAFileImporter::importFileAtURL(const std::filesystem::path& file) {
    const auto extension = extensionOf(file);
    if (extension == "sif" || extension == "sif2") {
        return interchange_.importInterchangeFileAtURL(file);
    }
    if (extension == "txt") {
        return favorites_.importCookieFavoritesFileAtURL(file);
    }
    if (extension == "qmplugin") {
        return plugins_.importPluginAtURL(file);
    }
    return std::nullopt;
}

} // namespace quillmoor
