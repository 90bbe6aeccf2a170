#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace quillmoor::gui {

bool DesktopNotifier::notify(const QString& title, const QString& message) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                           QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"), bus);
    if (!service.isValid()) {
        return false;
    }
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    const QDBusReply<uint> reply =
        service.call(QStringLiteral("Notify"), QStringLiteral("Quillmoor"), 0u, QStringLiteral("quillmoor"),
                     title, message, QStringList(), QVariantMap(), -1);
    return reply.isValid();
}

} // namespace quillmoor::gui
