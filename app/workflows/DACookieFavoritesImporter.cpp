/*
 * Imports a favourites file into the keeplist. The file's text is read, with a size cap checked
 * before reading, and parsed into domains. Domains without a host are dropped, and the rest are
 * inserted in one call to the keeplist. The user is shown an alert for each of the three endings,
 * and the result returns the matching status.
 */
#include "DACookieFavoritesImporter.h"

#include "DAAlert.h"
#include "DACookieFavoritesFile.h"
#include "DACookieList.h"
#include "DAError.h"
#include "DATranslation.h"
#include "DomainTools.h"
#include "FileSystem.h"
#include "Log.h"

#include <fmt/format.h>

namespace quillmoor {

namespace {

// The size is checked before reading, so an oversized file is never loaded; both failures are
// logged, and the caller only sees nullopt.
std::optional<std::string> readText(const std::filesystem::path& file, std::size_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file of exactly the limit is accepted; 64 MiB plus one byte is refused.
    if (error || size > limit) {
        cookies::Log::error("DACookieFavoritesImporter",
                            error ? error.message() : std::string("The file is too large."),
                            "NSCocoaErrorDomain", error ? error.value() : 27);
        return std::nullopt;
    }
    const auto bytes = cookies::FileSystem::readFile(file);
    if (!bytes) {
        cookies::Log::error("DACookieFavoritesImporter", "The file could not be read.", "NSCocoaErrorDomain",
                            256);
        return std::nullopt;
    }
    // The bytes are taken as they are, without any encoding check.
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

DAImportResult DACookieFavoritesImporter::importCookieFavoritesFileAtURL(const std::filesystem::path& file) {
    const auto text = readText(file, kMaximumFileSize);
    // An unreadable file and an unparsable one both end as Invalid with the same alert.
    const auto domains = text ? DACookieFavoritesFile::domains(*text) : std::nullopt;
    if (!domains) {
        DAAlert::alertWithMessageText(
            ui_, trf("The file \"{}\" could not be opened because it is invalid.", file.filename().string()),
            "", true);
        return {DAImportResult::Status::Invalid};
    }
    std::vector<std::string> usable;
    for (const auto& domain : *domains) {
        // A domain that DomainTools::host cannot turn into a host is logged and skipped, without
        // failing the import.
        if (cookies::DomainTools::host(domain)) {
            usable.push_back(domain);
        } else {
            cookies::Log::message("DACookieFavoritesImporter",
                                  fmt::format("Skipping the domain \"{}\".", domain));
        }
    }
    // With no usable domain the store is not touched, and the import still reports success with 0
    // domains.
    if (!usable.empty() && !DACookieList(store_).insertURLsIntoList(usable, DACookieList::kKeeplist)) {
        DAAlert::alertWithMessageText(ui_, tr("Your data could not be imported."),
                                      tr("The program's store refused it; nothing was changed."), true);
        return {DAImportResult::Status::Failed};
    }
    DAAlert::alertWithMessageText(ui_, tr("Your data has been successfully imported."),
                                  trf("{} domains have been imported to Quillmoor.", usable.size()), false);
    // The count is of usable domains sent, not of those that were new to the list.
    return {DAImportResult::Status::Imported, usable.size()};
}

} // namespace quillmoor
