#pragma once

#include "DAApplicationStore.h"
#include "DAImportResult.h"
#include "UserInterface.h"

#include <filesystem>
#include <memory>

namespace quillmoor {

// Imports a cookie favourites file ("txt"): every domain it names joins the
// keeplist, all of them or none.
class DACookieFavoritesImporter {
  public:
    // Files larger than this are refused as invalid.
    static constexpr std::size_t kMaximumFileSize = 64u * 1024 * 1024;

    // The interface must outlive the importer.
    explicit DACookieFavoritesImporter(
        UserInterface& ui, std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : ui_(ui), store_(std::move(store)) {}

    [[nodiscard]] DAImportResult importCookieFavoritesFileAtURL(const std::filesystem::path& file);

  private:
    UserInterface& ui_;
    std::shared_ptr<DAApplicationStore> store_;
};

} // namespace quillmoor
