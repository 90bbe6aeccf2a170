// Feeds arbitrary bytes to iCab's store as its cookie file: reading must
// never crash and gives only valid cookies of iCab; a file that reads as a
// cookie array stays one through a deletion and an insertion, each of which
// either leaves the file as it was or changes it as asked.
#include "DAiCab.h"
#include "FileSystem.h"
#include "FuzzScratchFolder.h"
#include "PropertyListSerialization.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace cookies;

namespace {

// The entries of the file when it is a property list with an array at its root.
std::optional<std::size_t> entryCount(const std::filesystem::path& file) {
    const auto bytes = FileSystem::readFile(file);
    if (!bytes) {
        return std::nullopt;
    }
    const PropertyList list = PropertyListSerialization::propertyListWithData(*bytes);
    const auto* entries = list.asArray();
    return entries != nullptr ? std::optional(entries->size()) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = FuzzScratchFolder::instance();
    static UserDefaults defaults(scratch.path() / "icab-defaults.plist");
    static DAiCab icab(scratch.environment(Environment::Layout::MacOS), &defaults);
    const auto file = *icab.pathToDatabase();
    FuzzScratchFolder::write(file, data, size);
    const FileSystem::Bytes original(data, data + size);

    const auto cookies = icab.cookies();
    for (const auto& cookie : cookies) {
        if (!DAHTTPCookie::isValidCookie(cookie) || cookie.browserID() != icab.browserID() ||
            !cookie.expiresDate()) {
            std::abort();
        }
    }
    const auto before = entryCount(file);
    if (!before) {
        // An unreadable file is never rewritten.
        if (!cookies.empty()) {
            std::abort();
        }
        const auto cookie = *DAHTTPCookie::createCookieWithURL("example.com", "n", 2000000000, "v", 7, false);
        (void)icab.deleteCookie(cookie);
        (void)icab.setCookie(cookie);
        if (FileSystem::readFile(file) != original) {
            std::abort();
        }
        return 0;
    }

    const auto unchanged = [&] { return FileSystem::readFile(file) == original; };
    if (!cookies.empty() && !cookies.front().name().empty()) {
        (void)icab.deleteCookie(cookies.front());
        const auto after = entryCount(file);
        if (!after || (*after >= *before && !unchanged())) {
            std::abort();
        }
        FuzzScratchFolder::write(file, data, size);
    }

    // The new entry reads back as one more such cookie.
    const auto added = [](const std::vector<DAHTTPCookie>& list) {
        return std::count_if(list.begin(), list.end(), [](const DAHTTPCookie& cookie) {
            return cookie.name() == "added" && cookie.domain() == "fuzz.example" && cookie.value() == "v";
        });
    };
    (void)icab.setCookie(
        *DAHTTPCookie::createCookieWithURL("fuzz.example", "added", 2000000000, "v", 7, false));
    if (!unchanged() && added(icab.cookies()) != added(cookies) + 1) {
        std::abort();
    }
    return 0;
}
