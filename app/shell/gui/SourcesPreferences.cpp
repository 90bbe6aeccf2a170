#include "SourcesPreferences.h"

#include "DASourcesTab.h"
#include "SourcesView.h"

#include <QGuiApplication>

namespace quillmoor::gui {

namespace {
// The keys the cookie browser's screen itself reacts to.
const char* const kScreenKeys[] = {"kTreatInternetPluginsAsTrackingCookies", "kAutoKeeplistVisits",
                                   "kAutoKeeplistVisitsBookmarked", "kAutoKeeplistVisitsFrequency"};
} // namespace

SourcesPreferences::SourcesPreferences(DASourcesTab& tab, SourcesView& view, cookies::UserDefaults& defaults,
                                       std::function<bool()> loaded)
    : tab_(tab), view_(view), defaults_(defaults), loaded_(std::move(loaded)),
      receiver_(std::make_unique<QObject>()) {
    std::vector<std::string> keys(std::begin(kScreenKeys), std::end(kScreenKeys));
    keys.emplace_back(kProtectSecureCookies);
    for (const auto& key : keys) {
        observers_.push_back(defaults_.addObserver(key, [this](const std::string& changed) {
            // Observers may be told on any thread.
            QMetaObject::invokeMethod(
                receiver_.get(), [this, changed] { preferenceChanged(changed); }, Qt::QueuedConnection);
        }));
    }
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, receiver_.get(),
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             applicationBecameActive();
                         }
                     });
}

SourcesPreferences::~SourcesPreferences() {
    for (const auto token : observers_) {
        defaults_.removeObserver(token);
    }
    receiver_.reset();
}

void SourcesPreferences::preferenceChanged(const std::string& key) {
    if (!loaded_()) {
        return;
    }
    if (key == kProtectSecureCookies) {
        view_.reloadTable();
        return;
    }
    tab_.preferenceChanged(key);
    view_.reloadAll();
}

void SourcesPreferences::applicationBecameActive() {
    // The preference is read now, so switching it acts at once.
    if (loaded_() && defaults_.boolForKey(kAutoRefreshCookies)) {
        view_.refresh();
    }
}

} // namespace quillmoor::gui
