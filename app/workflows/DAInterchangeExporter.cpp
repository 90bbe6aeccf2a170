/*
 * Writes the stored keeplist and blacklist, smart cleaning rules and saved searches to a file,
 * plus the given cookies in the property-list form. exportToFile saves the chosen form in the
 * defaults, then on a synchronous "export:" queue gathers storedContents and passes it to write.
 * write encodes either the binary form, which holds the two lists only, or an XML property list
 * stamped with the bundle's short version and the current time, and hands the bytes to
 * writeAtomically. The failure reason ends up in lastError_, and an empty reason means success.
 */
#include "DAInterchangeExporter.h"

#include "Bundle.h"
#include "DABinaryInterchangeFile.h"
#include "DACookieList.h"
#include "DAInterchangePropertyList.h"
#include "DASavedSearchesManager.h"
#include "DASmartCleaningManager.h"
#include "DispatchQueue.h"
#include "FileSystem.h"
#include "Log.h"
#include "PropertyListSerialization.h"
#include "UserDefaults.h"

#include <fmt/format.h>

namespace quillmoor {

bool DAInterchangeExporter::prefersWindowsFormat() const {
    return defaults_.boolForKey(kPrefersWindowsExportFormat);
}

DAInterchangeContents DAInterchangeExporter::storedContents() const {
    DAInterchangeContents contents;
    DACookieList lists(store_);
    contents.keeplist = lists.urlsForListStatus(DACookieList::kKeeplist);
    contents.blacklist = lists.urlsForListStatus(DACookieList::kBlacklist);
    contents.rules = DASmartCleaningManager(store_).availableRules();
    contents.searches = DASavedSearchesManager(store_).availableSearches();
    return contents;
}

bool DAInterchangeExporter::exportToFile(const std::filesystem::path& file, bool windowsCompatible,
                                         const std::vector<cookies::DAHTTPCookie>& cookies) {
    (void)defaults_.setObject(kPrefersWindowsExportFormat, windowsCompatible);
    std::string error;
    cookies::DispatchQueue queue("export:");
    // The lambda captures error and the arguments by reference, and lastError_ is taken from error
    // once sync returns.
    queue.sync([&] {
        DAInterchangeContents contents = storedContents();
        // Only the property-list form gets the cookies; the binary writer below receives only the
        // two lists.
        if (!windowsCompatible) {
            contents.cookies = cookies;
        }
        error = write(file, windowsCompatible, std::move(contents));
    });
    // Overwritten on every call, so a success clears the reason for an earlier failure.
    lastError_ = std::move(error);
    return lastError_.empty();
}

std::string DAInterchangeExporter::write(const std::filesystem::path& file, bool windowsCompatible,
                                         DAInterchangeContents contents) const {
    std::optional<cookies::PropertyList::Data> bytes;
    if (windowsCompatible) {
        // The lists are moved out of contents; the rules, searches and cookies are dropped for
        // this form.
        bytes = DABinaryInterchangeFile::write({std::move(contents.keeplist), std::move(contents.blacklist)});
    } else {
        const auto dictionary = DAInterchangePropertyList::dictionary(
            contents, cookies::Bundle::mainBundle().shortVersionString(), cookies::Date::now());
        bytes = cookies::PropertyListSerialization::dataWithPropertyList(
            dictionary, cookies::PropertyListSerialization::Format::XML);
    }
    // Written under a temporary name and renamed when complete: a failed
    // write leaves no partial or empty file behind.
    std::string error;
    // Either encoder answering nothing ends up here, with a fixed reason.
    if (!bytes) {
        error = "the data could not be encoded";
    } else if (const auto ec =
                   cookies::FileSystem::writeAtomically(file, bytes->data(), bytes->size(), true)) {
        error = ec.message();
    }
    if (!error.empty()) {
        // Only the path is logged; the reason goes back to the caller.
        cookies::Log::message("DAInterchangeExporter",
                              fmt::format("The file \"{}\" could not be written.", file.string()));
    }
    return error;
}

} // namespace quillmoor
