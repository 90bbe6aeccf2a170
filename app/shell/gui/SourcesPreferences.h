#pragma once

#include "UserDefaults.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace quillmoor {
class DASourcesTab;
}

namespace quillmoor::gui {

class SourcesView;

// The preferences the cookie browser's screen follows while the window is
// open: plug-ins counted as tracking and the automatic keeplist rescan the
// groups, protecting secure cookies redraws the table, and with
// "kAutoRefreshCookies" on the cookies are read again whenever the program
// becomes active. Every change acts at once, on the window's thread.
class SourcesPreferences {
  public:
    static constexpr const char* kAutoRefreshCookies = "kAutoRefreshCookies";
    static constexpr const char* kProtectSecureCookies = "kProtectSecureCookies";

    // Made on the window's thread; `loaded` tells whether the screen has
    // loaded. Everything given must outlive this.
    SourcesPreferences(DASourcesTab& tab, SourcesView& view, cookies::UserDefaults& defaults,
                       std::function<bool()> loaded);
    ~SourcesPreferences();
    SourcesPreferences(const SourcesPreferences&) = delete;
    SourcesPreferences& operator=(const SourcesPreferences&) = delete;

    // The program became the active one.
    void applicationBecameActive();

  private:
    void preferenceChanged(const std::string& key);

    DASourcesTab& tab_;
    SourcesView& view_;
    cookies::UserDefaults& defaults_;
    std::function<bool()> loaded_;
    std::vector<cookies::UserDefaults::Token> observers_;
    // Receives the changes on the window's thread; gone with this object.
    std::unique_ptr<QObject> receiver_;
};

} // namespace quillmoor::gui
