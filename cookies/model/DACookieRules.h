#pragma once

#include "DAHTTPCookie.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

// The checks a browser makes before it keeps a cookie, applied to every
// cookie the program puts into a store: a domain that names a host (no
// public suffix such as "com" or "co.uk"; an IP address or a single name
// such as "localhost" only for a cookie of that host itself), a name and a value without control characters
// or ";" (and no "=" in the name), at most 4096 bytes for name and value
// together, a path starting with "/", the rules of the __Secure- and
// __Host- name prefixes, and a lifetime of at most 400 days (longer ones
// are cut, as browsers cut them).
class DACookieRules {
  public:
    static constexpr std::size_t kMaximumNameAndValueSize = 4096;
    static constexpr std::size_t kMaximumPathSize = 1024;
    static constexpr std::size_t kMaximumDomainSize = 253;
    static constexpr int kMaximumLifetimeDays = 400;

    // Why a browser would refuse a domain (a leading "." makes a domain
    // cookie), if it would.
    static std::optional<std::string> problemWithDomain(std::string_view domain);
    static std::optional<std::string> problemWithName(std::string_view name);
    static std::optional<std::string> problemWithValue(std::string_view value);
    static std::optional<std::string> problemWithPath(std::string_view path);
    // The size and name-prefix rules, which weigh several fields together.
    static std::optional<std::string> problemWithFields(const DAHTTPCookie& cookie);
    // Everything but the domain: the rules an edited cookie, whose domain
    // stays the store's, must keep.
    static std::optional<std::string> problemWithContent(const DAHTTPCookie& cookie);
    // Every rule, the domain being the host the cookie was set for. An
    // expired cookie is refused too: a browser drops it unread.
    static std::optional<std::string> problem(const DAHTTPCookie& cookie, Date now);

    // The cookie as a browser keeps it: its domain in lower case and its
    // lifetime cut to 400 days from `now`.
    static DAHTTPCookie asKept(const DAHTTPCookie& cookie, Date now);

    // A cookie left out, and why.
    struct Refusal {
        DAHTTPCookie cookie;
        std::string reason;
    };
    // Cookies sorted by the rules: those a browser keeps (as it keeps them)
    // and those it refuses, each in the order given.
    struct Screening {
        std::vector<DAHTTPCookie> accepted;
        std::vector<Refusal> refused;
    };
    static Screening screen(const std::vector<DAHTTPCookie>& cookies, Date now);

    // The host a cookie was set for, with a leading "." for a domain
    // cookie (a Firefox record's domain is its base domain).
    static const std::string& hostOf(const DAHTTPCookie& cookie);
};

} // namespace cookies
