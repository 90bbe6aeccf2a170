/*
 * Exposes a cookie and a domain group to predicate evaluation by mapping key strings to
 * DAPredicateValue; any key not listed yields an empty DAPredicateValue.
 */
#include "DASourceTabItemValues.h"

namespace quillmoor {

DAPredicateValue DACookieValues::valueForKey(const std::string& key) const {
    if (key == "name") {
        return cookie_.name();
    }
    if (key == "value") {
        return cookie_.value();
    }
    if (key == "domain") {
        return cookie_.domain();
    }
    if (key == "path") {
        return cookie_.path();
    }
    // Both spellings map to the same value, so a predicate may use either one.
    if (key == "secure" || key == "isSecure") {
        return cookie_.isSecure();
    }
    if (key == "httpOnly" || key == "isHTTPOnly") {
        return cookie_.isHTTPOnly();
    }
    if (key == "browserID") {
        return cookie_.browserID();
    }
    if (key == "comment") {
        // A cookie without a comment gives an empty value, the same as an unknown key.
        return cookie_.comment() ? DAPredicateValue(*cookie_.comment()) : DAPredicateValue();
    }
    return {};
}

DASourceTabItemValues::DASourceTabItemValues(const DASourceTabItem& item, LookUps lookUps)
    : item_(item), lookUps_(std::move(lookUps)) {}

DAPredicateValue DASourceTabItemValues::valueForKey(const std::string& key) const {
    if (key == "domain") {
        return item_.domain();
    }
    if (key == "cookies") {
        DAPredicateValue::List cookies;
        cookies.reserve(item_.cookies().size());
        for (const auto& cookie : item_.cookies()) {
            // Each call builds fresh DACookieValues, each holding its own copy of a cookie, so a
            // predicate over cookies sees a list of key-value objects.
            cookies.emplace_back(
                std::static_pointer_cast<const DAKeyValueObject>(std::make_shared<DACookieValues>(cookie)));
        }
        return cookies;
    }
    if (key == "browserIDs") {
        DAPredicateValue::List ids;
        for (const long id : item_.browserIDs()) {
            ids.emplace_back(id);
        }
        return ids;
    }
    if (key == "tracks") {
        return item_.tracks;
    }
    if (key == "secure") {
        return item_.secure;
    }
    if (key == "unread") {
        return item_.unread;
    }
    if (key == "hasLoginCookies") {
        return item_.hasLoginCookies;
    }
    if (key == "bookmarked") {
        return item_.bookmarked;
    }
    if (key == "visited") {
        return item_.visited;
    }
    if (key == "isReady") {
        return item_.isReady;
    }
    if (key == "numberOfTrackingCookies") {
        return item_.numberOfTrackingCookies;
    }
    if (key == "listStatus") {
        // Without a look-up this key reads as 0; the 0L below keeps both branches of that
        // conditional long.
        return lookUps_.listStatus ? lookUps_.listStatus(item_.domain()) : 0;
    }
    if (key == "visitCount") {
        return lookUps_.visitCount ? lookUps_.visitCount(item_.domain()) : 0L;
    }
    return {};
}

} // namespace quillmoor
