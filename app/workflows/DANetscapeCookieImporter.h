#pragma once

#include "DACookieInsertion.h"
#include "DAImportResult.h"
#include "UserInterface.h"

#include <filesystem>
#include <string>

namespace quillmoor {

// Imports a Netscape cookie file ("cookies.txt", as curl -c writes it), or
// the cookie editors' JSON (a ".json" file), into one browser's store
// through the program's insertion path.
class DANetscapeCookieImporter {
  public:
    static constexpr std::size_t kMaximumFileSize = 64u * 1024 * 1024;

    // The interface must outlive the importer.
    DANetscapeCookieImporter(UserInterface& ui, DACookieInsertion insertion)
        : ui_(ui), insertion_(std::move(insertion)) {}

    // Whether the text looks like a cookie file rather than cookie favourites.
    static bool looksLikeCookieFile(const std::filesystem::path& file);
    // Every cookie of the file goes to the browser of that ID (named in messages).
    [[nodiscard]] DAImportResult importCookieFileAtURL(const std::filesystem::path& file, long browserID,
                                                       const std::string& browserName);

  private:
    UserInterface& ui_;
    DACookieInsertion insertion_;
};

} // namespace quillmoor
