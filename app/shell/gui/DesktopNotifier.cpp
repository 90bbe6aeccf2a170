/*
 * Sends a desktop notification as an asynchronous D-Bus call on the session bus. It answers false
 * only when there is no bus connection.
 */
#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace quillmoor::gui {

bool DesktopNotifier::notify(const QString& title, const QString& message) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout),
    // sent without waiting for the service's answer.
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // A replaces_id of 0 asks for a new notification, and an expire_timeout of -1 leaves the
    // duration to the service.
    call << QStringLiteral("Quillmoor") << 0u << QStringLiteral("quillmoor") << title << message
         << QStringList() << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher deletes itself once the call finishes, and the reply is never read.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    return true;
}

} // namespace quillmoor::gui
