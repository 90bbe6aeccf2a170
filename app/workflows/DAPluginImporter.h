#pragma once

#include "DAImportResult.h"
#include "UserInterface.h"

#include <filesystem>

namespace quillmoor {

// Installs a plug-in bundle ("qmplugin") by copying it, under its own name,
// into the plug-in folder; it loads at the next start. A plug-in runs with
// the user's rights, so the user is asked first, naming the bundle; a bundle
// holding links is refused. An installed bundle of the same name is never
// replaced.
class DAPluginImporter {
  public:
    // The interface must outlive the importer.
    DAPluginImporter(UserInterface& ui, std::filesystem::path pluginFolder)
        : ui_(ui), pluginFolder_(std::move(pluginFolder)) {}

    [[nodiscard]] DAImportResult importPluginAtURL(const std::filesystem::path& bundle);

  private:
    // Copies the bundle whole or not at all; the reason of a failure in `error`.
    bool install(const std::filesystem::path& bundle, std::error_code& error) const;

    UserInterface& ui_;
    std::filesystem::path pluginFolder_;
};

} // namespace quillmoor
