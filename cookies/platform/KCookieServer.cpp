/*
 * Talks to KDE's cookie server over the session bus. isRunning asks whether the server's bus name
 * has an owner; deleteCookie checks for a bus, connects and calls the server's deleteCookie method
 * synchronously, and reports any failure through the reason string.
 */
#include "KCookieServer.h"

#include "SecretStore.h"
#include "SessionBus.h"

#include <gio/gio.h>

namespace cookies {

bool KCookieServer::isRunning() {
    return SessionBus::nameHasOwner(kBusName);
}

bool KCookieServer::deleteCookie(const std::string& domain, const std::string& host, const std::string& path,
                                 const std::string& name, std::string* reason,
                                 std::chrono::milliseconds timeout) {
    // reason must point to a string; it is written only when false is returned.
    if (!SecretStore::hasSessionBus()) {
        *reason = "there is no session bus";
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        *reason = error != nullptr ? error->message : "the session bus cannot be reached";
        g_clear_error(&error);
        return false;
    }
    // NO_AUTO_START makes the call fail when the server is not running rather than launching it;
    // the timeout is narrowed to int milliseconds for GDBus.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kBusName, kObjectPath, kInterface, "deleteCookie",
        g_variant_new("(ssss)", domain.c_str(), host.c_str(), path.c_str(), name.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()), nullptr, &error);
    const bool taken = reply != nullptr;
    if (reply != nullptr) {
        g_variant_unref(reply);
    } else {
        *reason = error != nullptr ? error->message : "the cookie server did not answer";
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return taken;
}

} // namespace cookies
