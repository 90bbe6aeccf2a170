#pragma once

#include "PowerSource.h"

#include <atomic>
#include <memory>

namespace quillmoor {

class DAPowerStatus;

class DAPowerStatusDelegate {
  public:
    virtual ~DAPowerStatusDelegate() = default;
    // A power source changed; on the main thread.
    virtual void powerStatusDidChange(DAPowerStatus&) {}
};

// Watches the computer's power sources and tells its delegate of every
// change.
class DAPowerStatus {
  public:
    // Starts listening to the source (the handler runs once at once, with
    // no delegate yet, which does nothing).
    explicit DAPowerStatus(std::shared_ptr<cookies::PowerSource> source);
    // Stops listening; the delegate hears nothing more.
    ~DAPowerStatus();
    DAPowerStatus(const DAPowerStatus&) = delete;
    DAPowerStatus& operator=(const DAPowerStatus&) = delete;

    // Not owned.
    void setDelegate(DAPowerStatusDelegate* delegate) { delegate_.store(delegate); }
    DAPowerStatusDelegate* delegate() const { return delegate_.load(); }

    bool usesBatteryPower() const;
    bool batteryLevelCritical() const;
    bool ACAdapterAttached() const;

    // What the source reports as a change: the delegate hears of it on the
    // main thread.
    void powerSourceChanged();

  private:
    void tellDelegate();

    std::shared_ptr<cookies::PowerSource> source_;
    std::atomic<DAPowerStatusDelegate*> delegate_{nullptr};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace quillmoor
