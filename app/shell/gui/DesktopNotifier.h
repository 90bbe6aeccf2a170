#pragma once

#include <QString>

namespace quillmoor::gui {

// User notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), sent without waiting
// for the service. Without a session bus or a service nothing is shown.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    // Answers whether the notification was sent (there is a session bus).
    virtual bool notify(const QString& title, const QString& message);
};

} // namespace quillmoor::gui
