/*
 * Re-reads the cookies each time the program becomes active, but only after the screen has loaded
 * and while the auto-refresh preference is on. A private receiver object carries the connection,
 * so it ends when this object is destroyed.
 */
#include "SourcesPreferences.h"

#include "SourcesView.h"

#include <QGuiApplication>

namespace quillmoor::gui {

SourcesPreferences::SourcesPreferences(SourcesView& view, cookies::UserDefaults& defaults,
                                       std::function<bool()> loaded)
    : view_(view), defaults_(defaults), loaded_(std::move(loaded)), receiver_(std::make_unique<QObject>()) {
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, receiver_.get(),
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             applicationBecameActive();
                         }
                     });
}

SourcesPreferences::~SourcesPreferences() = default;

void SourcesPreferences::applicationBecameActive() {
    // loaded_ is checked first, so the preference is not read before the screen has loaded.
    if (loaded_() && defaults_.boolForKey(kAutoRefreshCookies)) {
        view_.refresh();
    }
}

} // namespace quillmoor::gui
