#pragma once

#include "DACookieFavoritesImporter.h"
#include "DAImportResult.h"
#include "DAInterchangeImporter.h"
#include "DAPluginImporter.h"

#include <filesystem>
#include <optional>

namespace quillmoor {

// The importers of the files the program opens, chosen by extension:
// interchange files ("sif", "sif2"), cookie favourites ("txt") and plug-in
// bundles ("qmplugin"). The importers must outlive the dispatcher.
class DAFileImporter {
  public:
    DAFileImporter(DAInterchangeImporter& interchange, DACookieFavoritesImporter& favorites,
                   DAPluginImporter& plugins)
        : interchange_(interchange), favorites_(favorites), plugins_(plugins) {}

    // Whether a file of this name has an importer.
    static bool canImport(const std::filesystem::path& file);
    // The import of the file; nothing when no importer takes its extension.
    [[nodiscard]] std::optional<DAImportResult> importFileAtURL(const std::filesystem::path& file);

  private:
    DAInterchangeImporter& interchange_;
    DACookieFavoritesImporter& favorites_;
    DAPluginImporter& plugins_;
};

} // namespace quillmoor
