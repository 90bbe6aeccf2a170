/*
 * Presents Silverlight isolated storage as cookies by walking the storage tree for "id.dat" files.
 * siteOfIdentifierFile turns a file's text into a domain. cookies() builds one cookie per file
 * from that domain and the names of the folders above the file. deleteCookie removes every holding
 * folder whose file names the cookie's domain. Empty folders are pruned when the object is built,
 * before anything is read, and setCookie always fails.
 */
#include "DASilverlight.h"

#include "Bundle.h"
#include "DomainTools.h"
#include "FileSystem.h"
#include "Log.h"
#include "TextComparison.h"

#include <fmt/format.h>

#include <cmath>

namespace cookies {
namespace {

// The one file name that marks a site's storage folder; reading and deleting both match entries
// against it exactly.
constexpr const char* kIdentifierFile = "id.dat";

} // namespace

DASilverlight::DASilverlight(Environment environment, UserDefaults* defaults)
    : DABrowserInstance(std::move(environment), defaults) {
    // Runs on every construction, so each new instance prunes once; errors from the walk's tests
    // and removals stay in a local error code and are not reported.
    cleanupFileStructure();
}

long DASilverlight::browserID() const {
    return 10;
}

std::optional<std::string> DASilverlight::name() const {
    return "Microsoft Silverlight";
}

std::optional<std::string> DASilverlight::shortName() const {
    return "Silverlight";
}

std::optional<std::filesystem::path> DASilverlight::pathToDatabase() {
    const auto& home = environment().home();
    // deleteCookie normalizes this root and never removes it, only folders below it.
    return home / "Library/Application Support/Microsoft/Silverlight/is";
}

// The library's own image; the plug-in bundle has no icon of its own.
std::optional<std::filesystem::path> DASilverlight::icon() {
    return Bundle::libraryBundle().pathForResource("Silverlight", "svg");
}

bool DASilverlight::isNativePlugin() const {
    return true;
}

void DASilverlight::cleanupFileStructure() {
    // The walk lists a folder before its entries, so a folder met here is
    // empty only if it was empty before the pass began.
    for (const auto& entry : directoryEnumerator()) {
        std::error_code ec;
        // Symbolic links are excluded so a removal never goes through a link, and the folder is
        // removed only when no error code is set after the emptiness test.
        if (std::filesystem::is_directory(entry, ec) && !std::filesystem::is_symlink(entry, ec) &&
            std::filesystem::is_empty(entry, ec) && !ec) {
            std::filesystem::remove(entry, ec);
        }
    }
}

std::optional<std::string> DASilverlight::siteOfIdentifierFile(const std::filesystem::path& file) const {
    std::error_code ec;
    // The size is checked before reading, so a file over 64 KiB is never loaded; a size error or a
    // failed read leaves bytes empty and the file is logged as unreadable.
    const auto size = std::filesystem::file_size(file, ec);
    const auto bytes = !ec && size <= kMaximumIdentifierSize ? FileSystem::readFile(file) : std::nullopt;
    std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    // A UTF-8 byte-order mark is dropped before the text is validated and trimmed.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    if (!bytes || !TextComparison::isValidUTF8(text) || text.find('\0') != std::string::npos) {
        Log::message(className(), fmt::format("Could not read the isolated storage identifier \"{}\"; it is "
                                              "skipped.",
                                              file.string()));
        return std::nullopt;
    }
    // Spaces, tabs and line breaks are cut from both ends; text of only such characters returns
    // nothing, without a log line.
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    return DomainTools::host(std::string_view(text).substr(first, last - first + 1));
}

std::vector<DAHTTPCookie> DASilverlight::cookies() {
    std::vector<DAHTTPCookie> result;
    // Every cookie gets the current time, rounded down to whole seconds since the reference date,
    // as its expiry.
    const auto expires = static_cast<std::uint64_t>(std::floor(Date::now().timeIntervalSinceReferenceDate()));
    for (const auto& entry : directoryEnumerator()) {
        std::error_code ec;
        if (entry.filename() != kIdentifierFile || !std::filesystem::is_regular_file(entry, ec)) {
            continue;
        }
        // For a file at …/X/Y/id.dat the name is X and the value is Y; a site of nothing is still
        // passed on, and a cookie that cannot be made is skipped.
        const auto holder = entry.parent_path();
        auto cookie = DAHTTPCookie::createCookieWithURL(siteOfIdentifierFile(entry),
                                                        holder.parent_path().filename().string(), expires,
                                                        holder.filename().string(), browserID(), false);
        if (!cookie) {
            continue;
        }
        // The file's full path becomes the cookie's path, so each cookie points at its own
        // identifier file.
        auto located = DAHTTPCookie::setPropertyForKey(entry.string(), NSHTTPCookiePath, *cookie);
        if (DAHTTPCookie::isValidCookie(located)) {
            result.push_back(std::move(located));
        }
    }
    return result;
}

DAChangeOutcome DASilverlight::deleteCookie(const DAHTTPCookie& cookie) {
    // Normalized so the comparison with each holding folder ignores "." segments and doubled
    // separators.
    const auto root = pathToDatabase()->lexically_normal();
    bool removed = false;
    for (const auto& entry : directoryEnumerator()) {
        std::error_code ec;
        if (entry.filename() != kIdentifierFile || !std::filesystem::is_regular_file(entry, ec)) {
            continue;
        }
        // The file is read again and its domain compared, so deletion goes by what id.dat names
        // now, not by the cookie's stored path.
        if (siteOfIdentifierFile(entry) != cookie.domain()) {
            continue;
        }
        // A stray file in the root itself never takes the whole storage with it.
        if (entry.parent_path().lexically_normal() == root) {
            continue;
        }
        // The whole holding folder goes with every file stored in it; the first failure ends the
        // walk and fails the call, while folders already removed stay removed.
        std::filesystem::remove_all(entry.parent_path(), ec);
        if (ec) {
            Log::line(fmt::format("[{}] Failed to remove cookie \"{}\" from database. {}", className(),
                                  cookie.name(), ec.message()));
            return DAChangeOutcome::failed(ec.message());
        }
        removed = true;
    }
    // Unchanged when no folder's identifier named the cookie's domain.
    return removed ? DAChangeOutcome::changed() : DAChangeOutcome::unchanged();
}

DAChangeOutcome DASilverlight::setCookie(const DAHTTPCookie&) {
    return DAChangeOutcome::failed("Silverlight storage cannot be put back.");
}

} // namespace cookies
