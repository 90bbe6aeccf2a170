#pragma once

#include <chrono>
#include <string>

namespace cookies {

// KDE's cookie server (a module of kded, on the session bus as
// "org.kde.kcookiejar5", object "/modules/kcookiejar", interface
// "org.kde.KCookieServer"). While it runs it holds the cookie jar in memory,
// hands the cookies to Konqueror's web views and saves the jar file after
// every change, so a running Konqueror drops a cookie the server deletes at
// once. Nothing here starts the server.
class KCookieServer {
  public:
    static constexpr const char* kBusName = "org.kde.kcookiejar5";
    static constexpr const char* kObjectPath = "/modules/kcookiejar";
    static constexpr const char* kInterface = "org.kde.KCookieServer";

    // Whether the server runs now.
    static bool isRunning();
    // Asks the server to delete the cookie of the domain (empty for a
    // host-only cookie), host, path and name, as its jar file names them.
    // False, with the reason, when the server did not take the call.
    static bool deleteCookie(const std::string& domain, const std::string& host, const std::string& path,
                             const std::string& name, std::string* reason,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
};

} // namespace cookies
