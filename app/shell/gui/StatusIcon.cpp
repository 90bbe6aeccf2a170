/*
 * Puts the program's icon in the desktop tray and redraws it with a count badge and tooltip on
 * each setCount.
 */
#include "StatusIcon.h"

#include "Icons.h"
#include "Texts.h"

#include <QSystemTrayIcon>

namespace quillmoor::gui {

StatusIcon::StatusIcon(QObject* parent) : QObject(parent) {
    // Without a tray, tray_ stays null. setCount still records the count, but draws nothing.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    tray_ = new QSystemTrayIcon(Icons::application(), this);
    tray_->setToolTip(QStringLiteral("Quillmoor"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this] { emit activated(); });
    tray_->show();
}

void StatusIcon::setCount(long count) {
    count_ = count;
    if (tray_ == nullptr) {
        return;
    }
    tray_->setIcon(Icons::withBadge(Icons::application(), count));
    tray_->setToolTip(count > 0 ? tsf("Quillmoor — {} domains to clean", count)
                                : QStringLiteral("Quillmoor"));
}

} // namespace quillmoor::gui
