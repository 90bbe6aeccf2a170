#include "DACookieEditRequest.h"

#include "DAScheduleCalendar.h"
#include "HTTPCookieProperties.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillmoor {

namespace {

constexpr double kSecondsPerDay = 24 * 3600;
// A browser keeps a cookie's name and value together up to this length.
constexpr std::size_t kMaximumNameAndValueSize = 4096;

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// Whether the text holds a character that ends or breaks a cookie line.
bool breaksCookieLine(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return isControl(static_cast<unsigned char>(c)) || c == ';'; });
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return lowercased(text.substr(0, prefix.size())) == lowercased(prefix);
}

} // namespace

std::optional<cookies::Date> DACookieEditRequest::expiryDate() const {
    if (!expires) {
        return std::nullopt;
    }
    DAScheduleCalendar::Components fields;
    char separator[4] = {};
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
    if (value && breaksCookieLine(*value)) {
        return "a cookie's value may not hold control characters or \";\"";
    }
    if (session && expires) {
        return "a cookie has either an expiry date or none (--session), not both";
    }
    if (expires) {
        const auto date = expiryDate();
        if (!date) {
            return fmt::format("the expiry must be \"YYYY-MM-DD HH:MM\", not \"{}\"", *expires);
        }
        if (*date <= now) {
            return fmt::format("the expiry {} has passed; a browser drops such a cookie (remove cookies with "
                               "trash instead)",
                               *expires);
        }
        if (date->timeIntervalSince1970() - now.timeIntervalSince1970() >
            kMaximumLifetimeDays * kSecondsPerDay) {
            return fmt::format(
                "the expiry {} is more than {} days ahead; browsers keep a cookie at most that long",
                *expires, kMaximumLifetimeDays);
        }
    }
    if (sameSite) {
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
    if (session) {
        properties.erase(cookies::NSHTTPCookieExpires);
        properties.erase(cookies::NSHTTPCookieMaximumAge);
        properties[cookies::NSHTTPCookieDiscard] = "TRUE";
    } else if (const auto date = expiryDate()) {
        properties[cookies::NSHTTPCookieExpires] = cookies::PropertyList(*date);
        properties.erase(cookies::NSHTTPCookieMaximumAge);
        properties.erase(cookies::NSHTTPCookieDiscard);
    }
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
    return cookies::DAHTTPCookie::cookieWithProperties(std::move(properties)).value_or(cookie);
}

std::optional<std::string> DACookieEditRequest::problemWith(const cookies::DAHTTPCookie& cookie) const {
    const std::string& name = cookie.name();
    if (name.size() + cookie.value().size() > kMaximumNameAndValueSize) {
        return fmt::format("a cookie's name and value together are at most {} characters long",
                           kMaximumNameAndValueSize);
    }
    if ((sameSite || secure) && cookie.sameSitePolicy() && lowercased(*cookie.sameSitePolicy()) == "none" &&
        !cookie.isSecure()) {
        return "a cookie with the same-site policy none must be secure";
    }
    if ((startsWithIgnoringCase(name, "__Secure-") || startsWithIgnoringCase(name, "__Host-")) &&
        !cookie.isSecure()) {
        return "a cookie whose name starts with __Secure- or __Host- must be secure";
    }
    if (startsWithIgnoringCase(name, "__Host-") &&
        (cookie.domain().starts_with('.') || cookie.path() != "/")) {
        return "a cookie whose name starts with __Host- belongs to one host (no leading \".\") and the path "
               "/";
    }
    return std::nullopt;
}

std::optional<std::string> DACookieEditRequest::problemWithKey(const std::string& domain,
                                                               const std::string& name,
                                                               const std::string& path) {
    const std::string host = domain.starts_with('.') ? domain.substr(1) : domain;
    const bool hostName = host.size() >= 3 && !host.starts_with('.') && !host.ends_with('.') &&
                          host.find("..") == std::string::npos &&
                          std::all_of(host.begin(), host.end(), [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '.' || c == '-';
                          });
    if (!hostName) {
        return fmt::format("\"{}\" is not a host name a cookie can belong to", domain);
    }
    if (name.empty() || breaksCookieLine(name) || name.find('=') != std::string::npos) {
        return "a cookie's name is not empty and holds no control characters, \";\" or \"=\"";
    }
    if (!path.starts_with('/') || breaksCookieLine(path)) {
        return fmt::format("a cookie's path starts with \"/\" and holds no control characters or \";\", "
                           "unlike \"{}\"",
                           path);
    }
    return std::nullopt;
}

cookies::DAHTTPCookie DACookieEditRequest::newCookie(const std::string& domain, const std::string& name,
                                                     const std::string& path, long browserID,
                                                     cookies::Date now) {
    cookies::DAHTTPCookie::Values values;
    values.domain = lowercased(domain);
    values.name = name;
    values.path = path;
    values.expires = cookies::Date::fromTimeIntervalSince1970(std::floor(now.timeIntervalSince1970()) +
                                                              kMaximumLifetimeDays * kSecondsPerDay);
    values.comment = std::to_string(browserID);
    return cookies::DAHTTPCookie::cookieWithValues(std::move(values));
}

} // namespace quillmoor
