#pragma once

namespace cookies {

// Property keys of a cookie record. Their texts are those of the platform's
// own cookie record, so that archived records stay readable on both sides.
inline constexpr const char* NSHTTPCookieDomain = "Domain";
inline constexpr const char* NSHTTPCookieName = "Name";
inline constexpr const char* NSHTTPCookieValue = "Value";
inline constexpr const char* NSHTTPCookiePath = "Path";
inline constexpr const char* NSHTTPCookieExpires = "Expires";
inline constexpr const char* NSHTTPCookieSecure = "Secure";
inline constexpr const char* NSHTTPCookieComment = "Comment";
inline constexpr const char* NSHTTPCookieDiscard = "Discard";
inline constexpr const char* NSHTTPCookieHTTPOnly = "HttpOnly";
inline constexpr const char* NSHTTPCookieSameSitePolicy = "SameSite";
inline constexpr const char* NSHTTPCookieVersion = "Version";
inline constexpr const char* NSHTTPCookieMaximumAge = "Max-Age";
inline constexpr const char* NSHTTPCookieOriginURL = "OriginURL";

} // namespace cookies
