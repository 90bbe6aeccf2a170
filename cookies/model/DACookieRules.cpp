/*
 * Decides whether a browser would keep a cookie and, if not, gives a readable reason. The
 * per-field checks (domain, name, value, path) feed problemWithContent, which adds the size and
 * name-prefix rules. problem() adds the domain and expiry checks, in that order, and returns the
 * first problem found. asKept() normalises an accepted cookie, and screen() runs both over a list.
 */
#include "DACookieRules.h"

#include "HTTPCookieProperties.h"
#include "PublicSuffixList.h"
#include "TextComparison.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace cookies {

namespace {

constexpr double kSecondsPerDay = 24 * 3600;

// Control characters a browser refuses in a cookie (a tab is taken).
bool isControl(unsigned char c) {
    // A tab is allowed; every other byte below 0x20, and DEL, is refused.
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

bool breaksCookieLine(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return isControl(static_cast<unsigned char>(c)) || c == ';'; });
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // Only the first prefix.size() bytes are compared, case-insensitively. For example,
    // "__host-id" matches "__Host-", and a text shorter than the prefix never matches.
    return lowercased(text.substr(0, prefix.size())) == lowercased(prefix);
}

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Whether the host is made of dot-separated labels of letters, digits, "-"
// and "_", none empty and none longer than DNS allows.
bool isHostName(std::string_view host) {
    // Counts the characters of the current label. An empty label fails, so "a..b", ".com" and
    // "example.com." all fail, as does a label longer than 63 characters.
    std::size_t label = 0;
    for (const char c : host) {
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
        } else if (!isLabelCharacter(c) || ++label > 63) {
            return false;
        }
    }
    return label > 0;
}

// An IPv6 address as stores write it, in brackets or without.
bool isIPv6(std::string_view host) {
    // Brackets are removed only when both are present and something lies between them.
    if (host.starts_with('[') && host.ends_with(']') && host.size() > 2) {
        host = host.substr(1, host.size() - 2);
    }
    // A colon is required, so a plain hex-looking name such as "cafe" is not taken as IPv6.
    return host.find(':') != std::string_view::npos && std::all_of(host.begin(), host.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

// An IPv4 address (its last label a number, which browsers read as one) or
// an IPv6 address.
bool isAddress(std::string_view host) {
    if (isIPv6(host)) {
        return true;
    }
    const auto dot = host.rfind('.');
    const auto last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return !last.empty() &&
           std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::string> DACookieRules::problemWithDomain(std::string_view domain) {
    const bool domainCookie = domain.starts_with('.');
    // Checks run on the lowercased host without its leading dot. For example, ".Example.COM" is
    // checked as "example.com", while the message quotes the domain as given.
    const std::string host = lowercased(domainCookie ? domain.substr(1) : domain);
    if (host.empty() || host.size() > kMaximumDomainSize || !(isHostName(host) || isIPv6(host))) {
        return fmt::format("\"{}\" is not a host name a cookie can belong to", domain);
    }
    // Browsers keep a cookie of the host itself even for an address or a
    // single name (a router at 192.168.1.1, a server on localhost); a
    // cookie for every host under such a name, or under a public suffix,
    // they refuse.
    if (domainCookie && isAddress(host)) {
        return fmt::format("\"{}\" is an IP address, which has no hosts under it", domain);
    }
    // Domain cookies are tested with isPublicSuffix, while host cookies are tested only with
    // isListedPublicSuffix.
    if (domainCookie ? PublicSuffixList::isPublicSuffix(host)
                     : PublicSuffixList::isListedPublicSuffix(host)) {
        return fmt::format("\"{}\" is a public suffix: the cookie would reach every site under it", domain);
    }
    return std::nullopt;
}

std::optional<std::string> DACookieRules::problemWithName(std::string_view name) {
    // Only the name forbids "=", since the first "=" in a cookie line separates name from value.
    if (breaksCookieLine(name) || name.find('=') != std::string_view::npos ||
        !TextComparison::isValidUTF8(name)) {
        return "a cookie's name holds no control characters, \";\" or \"=\" and is UTF-8 text";
    }
    return std::nullopt;
}

std::optional<std::string> DACookieRules::problemWithValue(std::string_view value) {
    if (breaksCookieLine(value) || !TextComparison::isValidUTF8(value)) {
        return "a cookie's value holds no control characters or \";\" and is UTF-8 text";
    }
    return std::nullopt;
}

std::optional<std::string> DACookieRules::problemWithPath(std::string_view path) {
    if (!path.starts_with('/') || breaksCookieLine(path) || !TextComparison::isValidUTF8(path)) {
        return fmt::format("a cookie's path starts with \"/\" and holds no control characters or \";\", "
                           "unlike \"{}\"",
                           path);
    }
    // The length is checked after the form, so a malformed path reports the form problem first.
    if (path.size() > kMaximumPathSize) {
        return fmt::format("a cookie's path is at most {} bytes long", kMaximumPathSize);
    }
    return std::nullopt;
}

std::optional<std::string> DACookieRules::problemWithFields(const DAHTTPCookie& cookie) {
    const std::string& name = cookie.name();
    // An empty name is accepted as long as the value is not empty.
    if (name.empty() && cookie.value().empty()) {
        return "a cookie has a name or a value";
    }
    // The limit covers the sum of the byte lengths. For example, a 4000-byte name with a 97-byte
    // value totals 4097 and is refused.
    if (name.size() + cookie.value().size() > kMaximumNameAndValueSize) {
        return fmt::format("a cookie's name and value together are at most {} bytes long",
                           kMaximumNameAndValueSize);
    }
    const bool hostPrefix = startsWithIgnoringCase(name, "__Host-");
    if ((hostPrefix || startsWithIgnoringCase(name, "__Secure-")) && !cookie.isSecure()) {
        return "a cookie whose name starts with __Secure- or __Host- must be secure";
    }
    // Uses hostOf rather than domain(), so the row's own host decides whether the cookie is tied
    // to one host.
    if (hostPrefix && (hostOf(cookie).starts_with('.') || cookie.path() != "/")) {
        return "a cookie whose name starts with __Host- belongs to one host (no leading \".\") and the path "
               "/";
    }
    return std::nullopt;
}

std::optional<std::string> DACookieRules::problemWithContent(const DAHTTPCookie& cookie) {
    if (auto problem = problemWithName(cookie.name())) {
        return problem;
    }
    if (auto problem = problemWithValue(cookie.value())) {
        return problem;
    }
    if (auto problem = problemWithPath(cookie.path())) {
        return problem;
    }
    return problemWithFields(cookie);
}

std::optional<std::string> DACookieRules::problem(const DAHTTPCookie& cookie, Date now) {
    if (auto problem = problemWithDomain(hostOf(cookie))) {
        return problem;
    }
    if (auto problem = problemWithContent(cookie)) {
        return problem;
    }
    // A session-only cookie is never refused for its expiry. An expiry exactly equal to now counts
    // as expired.
    if (const auto& expires = cookie.expiresDate(); expires && !cookie.isSessionOnly() && *expires <= now) {
        return "the cookie has expired; a browser drops it";
    }
    return std::nullopt;
}

DAHTTPCookie DACookieRules::asKept(const DAHTTPCookie& cookie, Date now) {
    DAHTTPCookie kept = cookie;
    // setPropertyForKey rebuilds the cookie from its properties and returns it unchanged if that
    // rebuild fails.
    if (const std::string lower = lowercased(cookie.domain()); lower != cookie.domain()) {
        kept = DAHTTPCookie::setPropertyForKey(lower, NSHTTPCookieDomain, kept);
    }
    // Whole seconds from now, plus 400 × 86400 = 34,560,000 seconds. For example, now = 1000.7
    // gives a limit of 34,561,000.
    const double latest = std::floor(now.timeIntervalSince1970()) + kMaximumLifetimeDays * kSecondsPerDay;
    if (const auto& expires = kept.expiresDate(); expires && expires->timeIntervalSince1970() > latest) {
        // withExpiresDate also clears discard and drops any Expires, Maximum-Age and Discard
        // extras, so the cut expiry is the only one left.
        kept = kept.withExpiresDate(Date::fromTimeIntervalSince1970(latest));
    }
    return kept;
}

DACookieRules::Screening DACookieRules::screen(const std::vector<DAHTTPCookie>& cookies, Date now) {
    Screening screening;
    screening.accepted.reserve(cookies.size());
    for (const auto& cookie : cookies) {
        if (auto reason = problem(cookie, now)) {
            // A refused cookie is kept exactly as given, not normalised by asKept.
            screening.refused.push_back({cookie, std::move(*reason)});
        } else {
            screening.accepted.push_back(asKept(cookie, now));
        }
    }
    return screening;
}

const std::string& DACookieRules::hostOf(const DAHTTPCookie& cookie) {
    // Returns a reference into the cookie itself, valid only while that cookie's fields live.
    const std::string& host = cookie.storeColumns().host;
    return host.empty() ? cookie.domain() : host;
}

} // namespace cookies
