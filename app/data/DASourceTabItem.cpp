/*
 * Holds one domain's cookies and the facts about them, and archives them. Every cookie mutation
 * clears isReady, marking the facts stale until a later scan sets it again. encodeWithCoder and
 * initWithCoder share their key names, and the rule and the favicon are written only when present.
 */
#include "DASourceTabItem.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include <algorithm>

namespace quillmoor {

using cookies::DAHTTPCookie;
using cookies::PropertyList;

std::optional<DASourceTabItem> DASourceTabItem::initWithDomain(const std::string& domain,
                                                               std::vector<DAHTTPCookie> cookies) {
    if (domain.empty() || cookies.empty()) {
        return std::nullopt;
    }
    DASourceTabItem item;
    item.domain_ = domain;
    item.cookies_ = std::move(cookies);
    return item;
}

void DASourceTabItem::insertCookie(const DAHTTPCookie& cookie) {
    isReady = false;
    // Appends without a check, so inserting a cookie that is already held leaves two equal
    // entries.
    cookies_.push_back(cookie);
}

void DASourceTabItem::removeCookie(const DAHTTPCookie& cookie) {
    isReady = false;
    // std::erase drops every equal entry, not just the first.
    std::erase(cookies_, cookie);
}

void DASourceTabItem::removeCookies(const std::vector<DAHTTPCookie>& cookies) {
    isReady = false;
    // The hash set makes this one pass over the held cookies, rather than one pass for each cookie
    // removed.
    const std::unordered_set<DAHTTPCookie> gone(cookies.begin(), cookies.end());
    std::erase_if(cookies_, [&](const DAHTTPCookie& cookie) { return gone.count(cookie) != 0; });
}

void DASourceTabItem::replaceCookies(const std::vector<DAHTTPCookie>& cookies) {
    isReady = false;
    // Entries are keyed by cookie equality. When the input holds equal cookies, insert_or_assign
    // keeps a pointer to the last of them. The pointers stay valid because the input vector
    // outlives the call.
    std::unordered_map<DAHTTPCookie, const DAHTTPCookie*> fresh;
    for (const auto& cookie : cookies) {
        fresh.insert_or_assign(cookie, &cookie);
    }
    for (auto& held : cookies_) {
        if (const auto found = fresh.find(held); found != fresh.end()) {
            held = *found->second;
            // Erasing the entry means only the first held cookie with that key is replaced, and
            // that key is not appended below.
            fresh.erase(found);
        }
    }
    // Walking the input again, rather than the map, appends unmatched cookies in input order, and
    // the erase adds each key only once. For example, held [A, B] and input [B', C] give [A, B',
    // C].
    for (const auto& cookie : cookies) {
        if (fresh.count(cookie) != 0) {
            cookies_.push_back(cookie);
            fresh.erase(cookie);
        }
    }
}

std::vector<long> DASourceTabItem::browserIDs() const {
    std::vector<long> ids;
    for (const auto& cookie : cookies_) {
        const long id = cookie.browserID();
        // The linear search keeps first-seen order; its cost grows with the number of cookies
        // times the number of distinct IDs.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::string DASourceTabItem::description() const {
    return fmt::format("DASourceTabItem <{}> Domain: {}, Cookies: {}, Tracks: {}, Unread: {}",
                       static_cast<const void*>(this), domain_, cookies_.size(), tracks ? 1 : 0,
                       unread ? 1 : 0);
}

void DASourceTabItem::encodeWithCoder(cookies::KeyedArchiver& coder) const {
    coder.encode("kDomain", domain_);
    if (smartCleaningRule_) {
        coder.encodeObject("kSmartCleaningRule", *smartCleaningRule_);
    }
    coder.encode("kUnread", unread);
    coder.encode("kSecure", secure);
    coder.encode("kHasLoginCookies", hasLoginCookies);
    coder.encode("kVisited", visited);
    coder.encode("kBookmarked", bookmarked);
    coder.encode("kTracks", tracks);
    coder.encode("kNumberOfTrackingCookies", numberOfTrackingCookies);
    PropertyList archived = PropertyList::array();
    for (const auto& cookie : cookies_) {
        archived.append(cookies::KeyedArchiver::archivedDictionary(cookie));
    }
    coder.encode("kCookies", archived);
    if (favicon_) {
        coder.encode("kFavicon", *favicon_);
    }
    coder.encode("kIsReady", isReady);
}

DASourceTabItem DASourceTabItem::initWithCoder(const cookies::KeyedUnarchiver& coder) {
    DASourceTabItem item;
    item.domain_ = coder.decode("kDomain").stringValue();
    if (auto rule = coder.nested("kSmartCleaningRule")) {
        item.smartCleaningRule_ = DASmartCleaningRule::initWithCoder(*rule);
    }
    item.unread = coder.decode("kUnread").boolValue();
    item.secure = coder.decode("kSecure").boolValue();
    item.hasLoginCookies = coder.decode("kHasLoginCookies").boolValue();
    item.visited = coder.decode("kVisited").boolValue();
    item.bookmarked = coder.decode("kBookmarked").boolValue();
    item.tracks = coder.decode("kTracks").boolValue();
    item.numberOfTrackingCookies = static_cast<long>(coder.decode("kNumberOfTrackingCookies").integerValue());
    if (const auto* cookies = coder.decode("kCookies").asArray()) {
        for (const auto& archived : *cookies) {
            // Cookies that fail to decode are dropped, so a restored group can hold fewer cookies
            // than were archived.
            if (auto cookie = DAHTTPCookie::initWithCoder(cookies::KeyedUnarchiver(archived))) {
                item.cookies_.push_back(std::move(*cookie));
            }
        }
    }
    if (const auto* favicon = coder.decode("kFavicon").asData()) {
        item.favicon_ = *favicon;
    }
    // isReady is restored as it was stored, so a group archived before its scan comes back
    // unready.
    item.isReady = coder.decode("kIsReady").boolValue();
    return item;
}

} // namespace quillmoor
