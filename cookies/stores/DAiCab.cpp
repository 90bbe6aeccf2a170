#include "DAiCab.h"

#include "FileSystem.h"
#include "Log.h"
#include "PropertyListSerialization.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace cookies {
namespace {

// The file's array and the format it was written in.
struct CookieFile {
    PropertyList::Array entries;
    PropertyListSerialization::Format format = PropertyListSerialization::Format::Binary;
};

// One read-modify-write of the file at a time in this process.
std::mutex& changeMutex() {
    static std::mutex mutex;
    return mutex;
}

// The array of the file; nothing when the file is missing (`missing` set) or
// is no property list with an array at its root (logged).
std::optional<CookieFile> readCookieFile(const std::filesystem::path& path, const std::string& className,
                                         bool* missing) {
    std::error_code ec;
    *missing = !std::filesystem::exists(path, ec);
    if (*missing) {
        return std::nullopt;
    }
    const auto bytes = FileSystem::readFile(path);
    PropertyList list = bytes ? PropertyListSerialization::propertyListWithData(*bytes) : PropertyList();
    auto* entries = list.asArray();
    if (entries == nullptr) {
        Log::message(className, fmt::format("Could not read iCab's cookie file \"{}\"; it is left unchanged.",
                                            path.string()));
        return std::nullopt;
    }
    const std::string_view binaryMagic = "bplist";
    const bool binary = bytes->size() >= binaryMagic.size() &&
                        std::equal(binaryMagic.begin(), binaryMagic.end(), bytes->begin());
    return CookieFile{std::move(*entries), binary ? PropertyListSerialization::Format::Binary
                                                  : PropertyListSerialization::Format::XML};
}

bool writeCookieFile(const std::filesystem::path& path, const CookieFile& file,
                     const std::string& className) {
    // The file holds cookie values: it is the owner's only.
    if (!PropertyListSerialization::writeToFile(PropertyList(file.entries), path, file.format, true)) {
        Log::message(className, fmt::format("Could not write iCab's cookie file \"{}\".", path.string()));
        return false;
    }
    return true;
}

// Writes the file and answers the outcome of the change.
DAChangeOutcome written(const std::filesystem::path& path, const CookieFile& file,
                        const std::string& className) {
    return writeCookieFile(path, file, className)
               ? DAChangeOutcome::changed()
               : DAChangeOutcome::failed("The cookie file could not be written.");
}

} // namespace

long DAiCab::browserID() const {
    return 7;
}

std::optional<std::string> DAiCab::name() const {
    return "iCab";
}

std::optional<std::filesystem::path> DAiCab::pathToDatabase() {
    const auto& home = environment().home();
    return home / "Library/Preferences/iCab/iCab 4 Cookies";
}

std::optional<std::string> DAiCab::downloadURL() const {
    return "https://www.icab.de/download.html";
}

bool DAiCab::isNativePlugin() const {
    return true;
}

std::vector<DAHTTPCookie> DAiCab::cookies() {
    std::vector<DAHTTPCookie> result;
    bool missing = false;
    const auto file = readCookieFile(*pathToDatabase(), className(), &missing);
    if (!file) {
        return result;
    }
    for (const auto& entry : file->entries) {
        const auto text = [&](const char* key) -> std::optional<std::string> {
            if (const auto* value = entry[key].asString()) {
                return *value;
            }
            return std::nullopt;
        };
        const auto* expires = entry["Expires"].asDate();
        const double seconds = expires != nullptr ? std::floor(expires->timeIntervalSince1970()) : 0;
        auto cookie = DAHTTPCookie::createCookieWithURL(
            text("Domain"), text("Name"),
            seconds > 0 && seconds < 1.0e15 ? static_cast<std::uint64_t>(seconds) : 0, text("Value"),
            browserID(), entry["Secure"].boolValue());
        if (DAHTTPCookie::isValidCookie(cookie)) {
            result.push_back(std::move(*cookie));
        }
    }
    return result;
}

DAChangeOutcome DAiCab::deleteCookie(const DAHTTPCookie& cookie) {
    if (cookie.name().empty()) {
        return DAChangeOutcome::unchanged();
    }
    const auto path = *pathToDatabase();
    std::lock_guard lock(changeMutex());
    bool missing = false;
    auto file = readCookieFile(path, className(), &missing);
    if (!file) {
        return missing ? DAChangeOutcome::unchanged()
                       : DAChangeOutcome::failed("The cookie file cannot be read.");
    }
    const auto first =
        std::find_if(file->entries.begin(), file->entries.end(), [&](const PropertyList& entry) {
            return entry["Name"].stringValue() == cookie.name() &&
                   entry["Domain"].stringValue() == cookie.domain() && entry["Name"].isString() &&
                   entry["Domain"].isString();
        });
    if (first == file->entries.end()) {
        return DAChangeOutcome::unchanged();
    }
    const PropertyList match = *first;
    std::erase(file->entries, match);
    return written(path, *file, className());
}

DAChangeOutcome DAiCab::setCookie(const DAHTTPCookie& cookie) {
    const auto expires = cookie.expiresDate();
    if (!expires) {
        Log::line(
            fmt::format("[{}] Failed to insert cookie \"{}\" into database. The cookie has no expiry date.",
                        className(), cookie.name()));
        return DAChangeOutcome::failed("The cookie has no expiry date.");
    }
    const auto path = *pathToDatabase();
    std::lock_guard lock(changeMutex());
    bool missing = false;
    auto file = readCookieFile(path, className(), &missing);
    if (!file) {
        if (!missing) {
            return DAChangeOutcome::failed("The cookie file cannot be read.");
        }
        file = CookieFile();
    }
    PropertyList entry = PropertyList::dictionary();
    entry.set("Name", cookie.name());
    entry.set("Domain", cookie.domain());
    entry.set("Expires", *expires);
    entry.set("Value", cookie.value());
    entry.set("Secure", cookie.isSecure());
    file->entries.push_back(std::move(entry));
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return written(path, *file, className());
}

} // namespace cookies
