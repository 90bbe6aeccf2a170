#pragma once

#include "DACookieRules.h"
#include "DAHTTPCookie.h"

#include <optional>
#include <string>

namespace quillmoor {

// What the user asks to change of a cookie, each part only when given, and
// the checks a browser makes before it takes a cookie: a value without
// control characters or ";", an expiry in the future and at most 400 days
// ahead (browsers cap longer lifetimes), a same-site policy of none, lax or
// strict ("none" only for a secure cookie), and the rules of the __Secure-
// and __Host- name prefixes.
struct DACookieEditRequest {
    std::optional<std::string> value;
    // "YYYY-MM-DD HH:MM" in local time.
    std::optional<std::string> expires;
    // The cookie becomes a session cookie (no expiry).
    bool session = false;
    std::optional<bool> secure;
    std::optional<bool> httpOnly;
    // "none", "lax" or "strict" (any case).
    std::optional<std::string> sameSite;

    // The longest lifetime a browser gives a cookie from now on.
    static constexpr int kMaximumLifetimeDays = cookies::DACookieRules::kMaximumLifetimeDays;

    // Why the request itself cannot be applied, if it cannot, at `now`.
    std::optional<std::string> problem(cookies::Date now) const;
    // The cookie with the request's changes; every other property (its key,
    // browser, origin and the store's own) kept. The request must have no
    // problem.
    cookies::DAHTTPCookie applyTo(const cookies::DAHTTPCookie& cookie) const;
    // Why a browser would refuse the cookie the request makes of a stored
    // one, if it would. The rule of the same-site policy none is checked when
    // the request sets the policy or the secure flag: stores that never knew
    // the policy (GNOME Web's) hold "none" for ordinary cookies.
    std::optional<std::string> problemWith(const cookies::DAHTTPCookie& result) const;

    // Why a new cookie's domain, name or path is not one a browser takes, if
    // it is not (the cookie rules), or the name is missing.
    static std::optional<std::string> problemWithKey(const std::string& domain, const std::string& name,
                                                     const std::string& path);
    // A new persistent cookie of the browser, expiring in 400 days, not
    // secure, not HTTP-only, without a same-site policy; the request is then
    // applied to it.
    static cookies::DAHTTPCookie newCookie(const std::string& domain, const std::string& name,
                                           const std::string& path, long browserID, cookies::Date now);

    // The expiry the request names; nothing when it names none or cannot be read.
    std::optional<cookies::Date> expiryDate() const;
};

} // namespace quillmoor
