#pragma once

#include "DAApplicationStore.h"
#include "DACookieInsertion.h"
#include "DAImportOptions.h"
#include "DAImportResult.h"
#include "DAInterchangeContents.h"
#include "UserInterface.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmoor {

// Imports an interchange file ("sif2" in either form, or the older "sif"):
// reads it, shows what it holds and lets the user choose, then writes the
// chosen lists, rules and searches in one transaction of the program's store
// and hands the chosen cookies to the browsers' stores.
class DAInterchangeImporter {
  public:
    // Files larger than this are refused as invalid.
    static constexpr std::size_t kMaximumFileSize = 512u * 1024 * 1024;

    // The interface must outlive the importer.
    DAInterchangeImporter(UserInterface& ui, DACookieInsertion insertion,
                          std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : ui_(ui), insertion_(std::move(insertion)), store_(std::move(store)) {}

    // Asked after cookies were imported to start the program again; without
    // it, the success message is shown instead.
    void setRelaunch(std::function<void()> relaunch) { relaunch_ = std::move(relaunch); }
    // Asked (the components a file holds and their sizes) before importing.
    void setOptions(DAImportOptions options) { options_ = options; }
    // Lets a window show the choice as a sheet of its own: called with the
    // file's contents and the preset choice, it answers the chosen
    // components, or nothing when the user cancels. Without it the choice
    // is a question through the interface.
    using Chooser = std::function<std::optional<DAImportOptions>(const DAInterchangeContents&,
                                                                 const DAImportOptions& preset)>;
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    // The contents of the file; nothing when it is invalid, with why in
    // `reason` (a sentence for the user: empty, a folder, unreadable, too
    // large, not an interchange file). A file whose first bytes are of no
    // interchange form is refused before the rest is read.
    static std::optional<DAInterchangeContents> read(const std::filesystem::path& file,
                                                     std::string* reason = nullptr);
    [[nodiscard]] DAImportResult importInterchangeFileAtURL(const std::filesystem::path& file);

  private:
    // The chosen components of the contents; nothing when the user cancels.
    std::optional<DAImportOptions> choose(const DAInterchangeContents& contents) const;
    // Writes the lists, rules and searches chosen; nothing written on failure.
    std::optional<std::size_t> store(const DAInterchangeContents& contents,
                                     const DAImportOptions& chosen) const;
    void reportSuccess(const DAImportOptions& chosen, std::size_t items) const;

    UserInterface& ui_;
    DACookieInsertion insertion_;
    std::shared_ptr<DAApplicationStore> store_;
    std::function<void()> relaunch_;
    DAImportOptions options_;
    Chooser chooser_;
};

} // namespace quillmoor
