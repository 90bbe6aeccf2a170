#pragma once

#include "DAHTTPCookie.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace cookies {

class DAUndoManager;

// Told about every cookie taken back out of the undo store.
class DAUndoManagerDelegate {
  public:
    virtual ~DAUndoManagerDelegate() = default;
    virtual void didUndoObject(DAUndoManager&, const DAHTTPCookie&) {}
};

// The removed cookies that can be put back, oldest first. Once more than the
// maximum are stored, each new one replaces the newest entry while the oldest
// entries stay. Safe to use from any thread.
class DAUndoManager {
  public:
    static constexpr std::size_t kDefaultMaximumNumberOfUndos = 10;

    void addObject(const std::optional<DAHTTPCookie>& object);
    // Removes every stored cookie equal to it.
    void removeObject(const std::optional<DAHTTPCookie>& object);
    // Takes the newest cookie out and hands it to the delegate.
    std::optional<DAHTTPCookie> undo();
    bool canUndo() const;
    std::vector<DAHTTPCookie> objects() const;

    std::size_t maximumNumberOfUndos() const { return maximum_.load(); }
    void setMaximumNumberOfUndos(std::size_t maximum) { maximum_.store(maximum); }

    // Not owned: the delegate must outlive the manager or clear itself first.
    void setDelegate(DAUndoManagerDelegate* delegate) { delegate_.store(delegate); }
    DAUndoManagerDelegate* delegate() const { return delegate_.load(); }

  private:
    mutable std::mutex mutex_;
    std::vector<DAHTTPCookie> store_;
    std::atomic<std::size_t> maximum_{kDefaultMaximumNumberOfUndos};
    std::atomic<DAUndoManagerDelegate*> delegate_{nullptr};
};

} // namespace cookies
