#pragma once

#include "DAApplicationStore.h"
#include "DACookieFavoritesImporter.h"
#include "DACookieInsertion.h"
#include "DAFileImporter.h"
#include "DAImportResult.h"
#include "DAInterchangeImporter.h"
#include "DAPluginImporter.h"
#include "UserInterface.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmoor::cli {

// The importers of the files the program opens, built for one run of the
// program (its interface, store and cookie browser), and their place in the
// file dispatcher: files handed to the dispatcher are imported on the main
// queue, where the rest of the program works with the same store and browser.
class FileImporters {
  public:
    // The interface and the insertion's cookie browser must outlive the importers.
    // Plug-ins are installed into the folder the plug-in handler loads from.
    FileImporters(UserInterface& ui, DACookieInsertion insertion, std::shared_ptr<DAApplicationStore> store);
    // Takes the importers out of the dispatcher again when they are in it.
    ~FileImporters();
    FileImporters(const FileImporters&) = delete;
    FileImporters& operator=(const FileImporters&) = delete;

    DAInterchangeImporter& interchange() { return interchange_; }
    DAFileImporter& importer() { return importer_; }

    // Makes these importers the dispatcher's for every extension it opens;
    // `imported` (optional) is called on the main queue after each import.
    void registerWithDispatcher(std::function<void(const DAImportResult&)> imported = {});
    // How many files the dispatcher has had imported, and the last result.
    std::size_t importsDone() const;
    std::optional<DAImportResult> lastResult() const;

  private:
    void importDispatched(const std::filesystem::path& file);

    DAInterchangeImporter interchange_;
    DACookieFavoritesImporter favorites_;
    DAPluginImporter plugins_;
    DAFileImporter importer_;
    std::function<void(const DAImportResult&)> imported_;
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::size_t importsDone_ = 0;
    std::optional<DAImportResult> lastResult_;
};

} // namespace quillmoor::cli
