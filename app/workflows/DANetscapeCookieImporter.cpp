/*
 * Reads a chosen cookie file, parses it as cookie-editor JSON or as Netscape cookies.txt, screens
 * the cookies against the cookie rules and hands the accepted ones to `insertion_`, which is
 * always prepared before it inserts. Every outcome ends in one alert and a `DAImportResult`:
 * Invalid for an unreadable or unparsable file, Cancelled when preparation declines, Failed when
 * the store refuses, otherwise Imported, with a separate message when the import was only partial.
 */
#include "DANetscapeCookieImporter.h"

#include "DAAlert.h"
#include "DACookieEditorJSON.h"
#include "DANetscapeCookieFile.h"
#include "DATranslation.h"
#include "FileSystem.h"

#include <fstream>

namespace quillmoor {

namespace {

// How many cookies went in, and how many the store held already.
std::string importedText(std::size_t entered, std::size_t present, const std::string& browserName) {
    // For 10 entered and 3 present the text reads "10 cookies have been imported to <browser>. 3
    // cookies were there already."; with 0 present the second sentence is left out.
    std::string text = trf("{} cookies have been imported to {}.", entered, browserName);
    if (present > 0) {
        text += " " + trf("{} cookies were there already.", present);
    }
    return text;
}

} // namespace

bool DANetscapeCookieImporter::looksLikeCookieFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string start(2, '\0');
    stream.read(start.data(), 2);
    // A file shorter than two bytes or one that cannot be opened leaves gcount below 2 and answers
    // false; so does a file whose first two bytes are "##".
    return stream.gcount() == 2 && start != "##";
}

DAImportResult DANetscapeCookieImporter::importCookieFileAtURL(const std::filesystem::path& file,
                                                               long browserID,
                                                               const std::string& browserName) {
    std::error_code error;
    // The size is checked before reading, so a file over `kMaximumFileSize`, or one whose size
    // cannot be read, is never loaded and ends up in the Invalid branch below.
    const auto size = std::filesystem::file_size(file, error);
    const auto bytes =
        !error && size <= kMaximumFileSize ? cookies::FileSystem::readFile(file) : std::nullopt;
    // The view points into `bytes`, which stays alive for the whole call; an unread file gives an
    // empty view that the parsers below never see.
    const std::string_view text =
        bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
              : std::string_view();
    // The cookie editors' JSON by its extension, else cookies.txt.
    const auto cookies = !bytes                        ? std::nullopt
                         : file.extension() == ".json" ? DACookieEditorJSON::read(text, browserID)
                                                       : DANetscapeCookieFile::read(text, browserID);
    // An unread file and a file that does not parse get the same message.
    if (!cookies) {
        DAAlert::alertWithMessageText(
            ui_, trf("The file \"{}\" could not be opened because it is invalid.", file.filename().string()),
            "", true);
        return {DAImportResult::Status::Invalid};
    }
    // Screening splits the cookies into accepted and refused; the refused ones go into the result
    // even when nothing is accepted.
    auto screening = cookies::DACookieRules::screen(*cookies, cookies::Date::now());
    DAImportResult result{DAImportResult::Status::Imported};
    result.refused = std::move(screening.refused);
    if (!screening.accepted.empty()) {
        // Preparation comes first and may decline, in which case nothing is inserted and a bare
        // Cancelled result is returned.
        if (!insertion_.prepare(screening.accepted)) {
            return {DAImportResult::Status::Cancelled};
        }
        auto counts = insertion_.insert(screening.accepted);
        result.items = counts.entered;
        result.cookiesNotInserted = counts.failed;
        result.cookiesPresent = counts.present;
        result.storeFailures = std::move(counts.failures);
        // A refusal by the store ends the import as Failed, but the counts gathered so far stay in
        // the returned result.
        if (counts.refusal) {
            DAAlert::alertWithMessageText(ui_, tr("Your data could not be imported."), *counts.refusal, true);
            result.status = DAImportResult::Status::Failed;
            result.reason = *counts.refusal;
            return result;
        }
    }
    // `cookies->size()` is the number parsed before screening, so the summary is measured against
    // the whole file.
    if (result.isPartial()) {
        const std::string detail = result.missingSummary(cookies->size());
        const bool nothing = screening.accepted.empty();
        DAAlert::alertWithMessageText(ui_,
                                      nothing ? tr("Your data could not be imported.")
                                              : tr("Your data was imported only in part."),
                                      detail, true);
        return result;
    }
    DAAlert::alertWithMessageText(ui_, tr("Your data has been successfully imported."),
                                  importedText(result.items, result.cookiesPresent, browserName), false);
    return result;
}

} // namespace quillmoor
