/*
 * Keeps the keeplist and the blacklist as rows of the CookieLists table, keyed by text. Writes run
 * inside saveChanges, and each insertion first deletes the rows already stored under the same
 * host. Each write then posts kChangedNotification with the affected texts. Reads go through
 * fetch, and when a text has several rows, the row with the highest id wins.
 */
#include "DACookieList.h"

#include "DomainTools.h"
#include "Log.h"
#include "NotificationCenter.h"

#include <fmt/format.h>

namespace quillmoor {

using cookies::SQLiteDatabase;

void DACookieList::postChanged(const std::vector<std::string>& urls) const {
    cookies::PropertyList info;
    cookies::PropertyList list = cookies::PropertyList::array();
    for (const auto& url : urls) {
        list.append(url);
    }
    info.set("URLs", list);
    // The list itself is the sender, so observers can tell which list instance changed.
    cookies::NotificationCenter::defaultCenter().post(kChangedNotification, this, info);
}

bool DACookieList::insertURLIntoList(const std::string& url, int listStatus) {
    return insertURLsIntoList({url}, listStatus);
}

bool DACookieList::insertURLsIntoList(const std::vector<std::string>& urls, int listStatus) {
    std::vector<std::string> replaced;
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        for (const auto& url : urls) {
            const auto host = cookies::DomainTools::host(url);
            if (!host) {
                return false;
            }
            // The entry is looked up by the host it is stored under, so that
            // "www.example.com" replaces the entry of "example.com" instead of
            // adding a second, conflicting one.
            const auto existing =
                database.query("SELECT id, kUser FROM CookieLists WHERE kCookieURL = ?1", {*host});
            if (!existing) {
                return false;
            }
            for (const auto& row : *existing) {
                // kUser is 1 for rows written outside automatic operation (see the insert below).
                // An automatic run that meets such a row fails the whole batch.
                if (automaticOperation_ && std::get<std::int64_t>(row[1]) != 0) {
                    return false;
                }
            }
            if (!existing->empty()) {
                if (!database.run("DELETE FROM CookieLists WHERE kCookieURL = ?1", {*host})) {
                    return false;
                }
                // Replaced hosts are collected so that one notification per host is posted, and
                // only after the transaction has succeeded.
                replaced.push_back(*host);
            }
            if (!database.run(
                    "INSERT INTO CookieLists (kCookieURL, kCookieStatus, kUser) VALUES (?1, ?2, ?3)",
                    {*host, std::int64_t{listStatus}, std::int64_t{automaticOperation_ ? 0 : 1}})) {
                return false;
            }
        }
        return true;
    });
    if (!saved) {
        return false;
    }
    for (const auto& host : replaced) {
        postChanged({host});
    }
    // This notification carries the texts the caller gave, while the ones above carry the stored
    // host texts.
    postChanged(urls);
    return true;
}

int DACookieList::statusForURL(const std::string& url) {
    // The text is matched as given; it is not passed through DomainTools::host as insertion does.
    // Ordering by id makes rows.back() the newest row.
    const auto rows = fetch("SELECT kCookieStatus FROM CookieLists WHERE kCookieURL = ?1 ORDER BY id", {url});
    if (rows.empty()) {
        return kNotListed;
    }
    return static_cast<int>(std::get<std::int64_t>(rows.back()[0]));
}

bool DACookieList::removeURLFromList(const std::string& url) {
    const bool saved = saveChanges([&](SQLiteDatabase& database) {
        const auto changed = database.run("DELETE FROM CookieLists WHERE kCookieURL = ?1", {url});
        if (!changed) {
            return false;
        }
        // A missing row is only logged, and the removal still counts as a success.
        if (*changed == 0) {
            cookies::Log::message("DACookieList", fmt::format("Error: Can't find list object for {}!", url));
        }
        return true;
    });
    // The notification is posted whether or not saving succeeded.
    postChanged({url});
    return saved;
}

std::vector<std::string> DACookieList::urlsForListStatus(int listStatus) {
    std::vector<std::string> urls;
    for (const auto& row : fetch("SELECT kCookieURL FROM CookieLists WHERE kCookieStatus = ?1 ORDER BY id",
                                 {std::int64_t{listStatus}})) {
        // Unlike allStatuses, which skips rows of the wrong type, std::get here throws when
        // kCookieURL does not hold text.
        urls.push_back(std::get<std::string>(row[0]));
    }
    return urls;
}

std::unordered_map<std::string, int> DACookieList::allStatuses() {
    std::unordered_map<std::string, int> statuses;
    // Later rows of a domain win, as in statusForURL.
    for (const auto& row : fetch("SELECT kCookieURL, kCookieStatus FROM CookieLists ORDER BY id")) {
        const auto* url = std::get_if<std::string>(&row[0]);
        const auto* status = std::get_if<std::int64_t>(&row[1]);
        if (url != nullptr && status != nullptr) {
            statuses[*url] = static_cast<int>(*status);
        }
    }
    return statuses;
}

} // namespace quillmoor
