#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmoor {

// What every main screen shares, whichever shell shows it: a badge mirrored on
// its tab, whether it searches, loading and unloading, and which menu actions
// it answers (an action is enabled exactly when the screen responds to it,
// unless the screen narrows that further).
class DAScreenController {
  public:
    using BadgeObserver = std::function<void(long badgeValue)>;

    virtual ~DAScreenController() = default;

    long badgeValue() const { return badgeValue_; }
    // Tells the observer when the value changes.
    void setBadgeValue(long value);
    void setBadgeObserver(BadgeObserver observer) { badgeObserver_ = std::move(observer); }

    virtual bool supportsSearch() const { return false; }
    // A screen's own title for a menu item while it is current; nothing keeps
    // the item's title.
    virtual std::optional<std::string> replacementLabelForMenuItem(const std::string& action) const;
    // The actions the screen answers, by name (e.g. "clean:").
    virtual std::set<std::string> actions() const { return {}; }
    bool respondsToAction(const std::string& action) const { return actions().count(action) > 0; }
    // Enabled exactly when the screen answers the action; screens narrow it.
    virtual bool validateMenuItem(const std::string& action) const { return respondsToAction(action); }

    // Screens that search override both; the shared ones only log that they
    // were not overridden.
    virtual void searchFieldDidUpdateWithTerm(const std::string& term, const std::vector<int>& options);
    virtual void endSearchOperation();

    virtual void loadController() {}
    virtual void unloadController() {}
    // Unloads, then loads again, both on the main queue (waiting for each).
    void reloadController();

  private:
    long badgeValue_ = 0;
    BadgeObserver badgeObserver_;
};

} // namespace quillmoor
