#pragma once

#include "UserDefaults.h"

#include <functional>
#include <memory>

class QObject;

namespace quillmoor::gui {

class SourcesView;

// With "kAutoRefreshCookies" on, the cookies are read again whenever the
// program becomes active; the preference is read at that moment, so
// switching it acts at once. (The screen itself observes the preferences it
// reacts to.)
class SourcesPreferences {
  public:
    static constexpr const char* kAutoRefreshCookies = "kAutoRefreshCookies";

    // Made on the window's thread; `loaded` tells whether the screen has
    // loaded. Everything given must outlive this.
    SourcesPreferences(SourcesView& view, cookies::UserDefaults& defaults, std::function<bool()> loaded);
    ~SourcesPreferences();
    SourcesPreferences(const SourcesPreferences&) = delete;
    SourcesPreferences& operator=(const SourcesPreferences&) = delete;

    // The program became the active one.
    void applicationBecameActive();

  private:
    SourcesView& view_;
    cookies::UserDefaults& defaults_;
    std::function<bool()> loaded_;
    // Hears the activation on the window's thread; gone with this object.
    std::unique_ptr<QObject> receiver_;
};

} // namespace quillmoor::gui
