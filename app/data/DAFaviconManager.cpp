/*
 * Keeps site icons as rows of URL, image bytes and download time in the Favicons table. Storing
 * goes through one saveChanges call, and reading goes through fetch.
 */
#include "DAFaviconManager.h"

#include "Date.h"

namespace quillmoor {

using cookies::SQLiteDatabase;

bool DAFaviconManager::storeFavicon(const Image& image, const std::string& url) {
    if (image.empty()) {
        return false;
    }
    // The update runs first, and the insert runs only when it matched no row, both within one
    // save. A site with rows gets them updated and gains no new row. A failed update fails the
    // save without inserting.
    return saveChanges([&](SQLiteDatabase& database) {
        const double now = cookies::Date::now().timeIntervalSince1970();
        const auto changed = database.run(
            "UPDATE Favicons SET kImageData = ?1, kDownloadDate = ?2 WHERE kURL = ?3", {image, now, url});
        if (!changed) {
            return false;
        }
        return *changed > 0 ||
               database
                   .run("INSERT INTO Favicons (kURL, kImageData, kDownloadDate) VALUES (?1, ?2, ?3)",
                        {url, image, now})
                   .has_value();
    });
}

std::optional<DAFaviconManager::Image> DAFaviconManager::faviconForURL(const std::string& url) {
    // When one URL has several rows, the highest id wins. A column value that is not image bytes
    // gives nothing.
    const auto rows =
        fetch("SELECT kImageData FROM Favicons WHERE kURL = ?1 ORDER BY id DESC LIMIT 1", {url});
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto* image = std::get_if<Image>(&rows.front()[0]);
    return image != nullptr ? std::optional<Image>(*image) : std::nullopt;
}

std::unordered_map<std::string, DAFaviconManager::Image> DAFaviconManager::allFavicons() {
    std::unordered_map<std::string, Image> icons;
    // With rows in ascending id order, a later row of the same URL overwrites the earlier one in
    // the map, so the newest icon stays. Rows whose URL or image is of another kind are skipped.
    for (auto& row : fetch("SELECT kURL, kImageData FROM Favicons ORDER BY id")) {
        const auto* url = std::get_if<std::string>(&row[0]);
        auto* image = std::get_if<Image>(&row[1]);
        if (url != nullptr && image != nullptr) {
            icons[*url] = std::move(*image);
        }
    }
    return icons;
}

} // namespace quillmoor
