#pragma once

namespace cookies {

// The cookie filter's error domain and notifications; each text equals its name.
inline constexpr const char* DACookieFilterErrorDomain = "DACookieFilterErrorDomain";
inline constexpr const char* DACookieFilterCookiesChangedNotification =
    "DACookieFilterCookiesChangedNotification";
inline constexpr const char* DACookieFilterDownloadCompletedNotification =
    "DACookieFilterDownloadCompletedNotification";

} // namespace cookies
