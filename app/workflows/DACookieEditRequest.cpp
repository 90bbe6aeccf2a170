/*
 * Checks and applies a user's edit of a cookie. problem validates the request alone at a given
 * moment, applyTo rewrites a copy of the cookie's property map, and problemWith judges the
 * rewritten cookie. problemWithKey and newCookie serve making a cookie from scratch. problem and
 * applyTo both parse the expiry through expiryDate, so a request that passed problem sets exactly
 * the date it was checked with.
 */
#include "DACookieEditRequest.h"

#include "DACookieRules.h"
#include "DAScheduleCalendar.h"
#include "HTTPCookieProperties.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillmoor {

namespace {

// 86,400 seconds; held as a double, so lifetime products are computed in floating point.
constexpr double kSecondsPerDay = 24 * 3600;
// Lowercases byte by byte in the C locale's sense; the unsigned char cast keeps bytes above 127
// valid for std::tolower.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::optional<cookies::Date> DACookieEditRequest::expiryDate() const {
    if (!expires) {
        return std::nullopt;
    }
    DAScheduleCalendar::Components fields;
    // Room for the one character %1[ T] reads (a space or a 'T') plus its terminator.
    char separator[4] = {};
    // The exact length of 16 rejects trailing text that sscanf would otherwise ignore, so only
    // "YYYY-MM-DD HH:MM" or "YYYY-MM-DDTHH:MM" passes. Day 31 is accepted for every month here.
    if (expires->size() != 16 ||
        std::sscanf(expires->c_str(), "%4d-%2d-%2d%1[ T]%2d:%2d", &fields.year, &fields.month, &fields.day,
                    separator, &fields.hour, &fields.minute) != 6 ||
        fields.month < 1 || fields.month > 12 || fields.day < 1 || fields.day > 31 || fields.hour > 23 ||
        fields.minute > 59) {
        return std::nullopt;
    }
    return DAScheduleCalendar::date(fields);
}

std::optional<std::string> DACookieEditRequest::problem(cookies::Date now) const {
    // The checks run in a fixed order and the first problem wins, so a bad value is reported even
    // when the expiry is also wrong.
    if (value) {
        if (auto problem = cookies::DACookieRules::problemWithValue(*value)) {
            return problem;
        }
    }
    if (session && expires) {
        return "a cookie has either an expiry date or none (--session), not both";
    }
    if (expires) {
        const auto date = expiryDate();
        if (!date) {
            return fmt::format("the expiry must be \"YYYY-MM-DD HH:MM\", not \"{}\"", *expires);
        }
        // An expiry equal to `now` counts as passed.
        if (*date <= now) {
            return fmt::format("the expiry {} has passed; a browser drops such a cookie (remove cookies with "
                               "trash instead)",
                               *expires);
        }
        // The comparison is in seconds: with 400 days, anything more than 34,560,000 seconds after
        // `now` is refused.
        if (date->timeIntervalSince1970() - now.timeIntervalSince1970() >
            kMaximumLifetimeDays * kSecondsPerDay) {
            return fmt::format(
                "the expiry {} is more than {} days ahead; browsers keep a cookie at most that long",
                *expires, kMaximumLifetimeDays);
        }
    }
    if (sameSite) {
        // The comparison ignores case; applyTo stores the policy lowercased.
        const std::string policy = lowercased(*sameSite);
        if (policy != "none" && policy != "lax" && policy != "strict") {
            return fmt::format("the same-site policy is none, lax or strict, not \"{}\"", *sameSite);
        }
    }
    return std::nullopt;
}

cookies::DAHTTPCookie DACookieEditRequest::applyTo(const cookies::DAHTTPCookie& cookie) const {
    auto properties = cookie.properties();
    if (value) {
        properties[cookies::NSHTTPCookieValue] = *value;
    }
    // A session request drops both expiry forms and sets Discard. An expiry date sets Expires and
    // drops Max-Age and Discard, so the map never holds contradicting lifetimes.
    if (session) {
        properties.erase(cookies::NSHTTPCookieExpires);
        properties.erase(cookies::NSHTTPCookieMaximumAge);
        properties[cookies::NSHTTPCookieDiscard] = "TRUE";
    } else if (const auto date = expiryDate()) {
        properties[cookies::NSHTTPCookieExpires] = cookies::PropertyList(*date);
        properties.erase(cookies::NSHTTPCookieMaximumAge);
        properties.erase(cookies::NSHTTPCookieDiscard);
    }
    // Absent leaves the property as it is, true sets it to `on`, and false erases it.
    const auto flag = [&](const std::optional<bool>& wanted, const char* key, const char* on) {
        if (wanted && *wanted) {
            properties[key] = on;
        } else if (wanted) {
            properties.erase(key);
        }
    };
    flag(secure, cookies::NSHTTPCookieSecure, "1");
    flag(httpOnly, cookies::NSHTTPCookieHTTPOnly, "TRUE");
    if (sameSite) {
        properties[cookies::NSHTTPCookieSameSitePolicy] = lowercased(*sameSite);
    }
    // When the rebuilt properties do not form a cookie, the cookie comes back unchanged.
    return cookies::DAHTTPCookie::cookieWithProperties(std::move(properties)).value_or(cookie);
}

std::optional<std::string> DACookieEditRequest::problemWith(const cookies::DAHTTPCookie& cookie) const {
    if (auto problem = cookies::DACookieRules::problemWithContent(cookie)) {
        return problem;
    }
    // The stored policy is lowercased before comparing, so "None" from a store counts as none.
    if ((sameSite || secure) && cookie.sameSitePolicy() && lowercased(*cookie.sameSitePolicy()) == "none" &&
        !cookie.isSecure()) {
        return "a cookie with the same-site policy none must be secure";
    }
    return std::nullopt;
}

std::optional<std::string> DACookieEditRequest::problemWithKey(const std::string& domain,
                                                               const std::string& name,
                                                               const std::string& path) {
    if (auto problem = cookies::DACookieRules::problemWithDomain(domain)) {
        return problem;
    }
    // The empty name is caught here, before the name rules are consulted.
    if (name.empty()) {
        return "a new cookie needs a name";
    }
    if (auto problem = cookies::DACookieRules::problemWithName(name)) {
        return problem;
    }
    return cookies::DACookieRules::problemWithPath(path);
}

cookies::DAHTTPCookie DACookieEditRequest::newCookie(const std::string& domain, const std::string& name,
                                                     const std::string& path, long browserID,
                                                     cookies::Date now) {
    cookies::DAHTTPCookie::Values values;
    // Only the domain is lowercased; name and path keep their case.
    values.domain = lowercased(domain);
    values.name = name;
    values.path = path;
    // Now is floored to whole seconds, then the maximum lifetime is added; at now 1000.7 this
    // gives 1000 + 34,560,000 seconds, which stays within the cap that problem checks.
    values.expires = cookies::Date::fromTimeIntervalSince1970(std::floor(now.timeIntervalSince1970()) +
                                                              kMaximumLifetimeDays * kSecondsPerDay);
    // The browser ID is stored as text in the comment field.
    values.comment = std::to_string(browserID);
    return cookies::DAHTTPCookie::cookieWithValues(std::move(values));
}

} // namespace quillmoor
