#include "HomeBridge.h"

#include "DAHomeTab.h"

#include <QTimer>

namespace quillmoor::gui {

void HomeBridge::showMessage(const QString& message) {
    // Asked after the script's call has returned, so the page is not held
    // while the alert is open.
    QTimer::singleShot(0, this, [this, text = message.toStdString()] { tab_.showMessage(text); });
}

void HomeBridge::openHomepage() {
    QTimer::singleShot(0, this, [this] { tab_.openHomepage(); });
}

QString LocalHomeBridge::summary() {
    return actions_.summary ? actions_.summary() : QString();
}

void LocalHomeBridge::clean() {
    if (actions_.clean) {
        QTimer::singleShot(0, this, [this] { actions_.clean(); });
    }
}

void LocalHomeBridge::showScreen(const QString& screen) {
    static const QStringList screens = {"Sources", "Schedule", "Maintain", "Statistics"};
    if (actions_.showScreen && screens.contains(screen)) {
        QTimer::singleShot(0, this, [this, screen] { actions_.showScreen(screen); });
    }
}

} // namespace quillmoor::gui
