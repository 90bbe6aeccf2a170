/*
 * Answers battery and adapter questions by asking the power source directly, and passes each
 * change the source reports on to the delegate on the main queue. A shared `alive_` flag lets
 * main-queue blocks queued before destruction see that the object is gone and do nothing.
 */
#include "DAPowerStatus.h"

#include "MainQueue.h"

namespace quillmoor {

DAPowerStatus::DAPowerStatus(std::shared_ptr<cookies::PowerSource> source) : source_(std::move(source)) {
    // The handler's first run: there is no delegate yet, so nothing happens.
    tellDelegate();
    // The handler captures `this`; the destructor clears it before the object goes away.
    source_->setChangeHandler([this] { powerSourceChanged(); });
}

void DAPowerStatus::tellDelegate() {
    if (auto* delegate = delegate_.load()) {
        delegate->powerStatusDidChange(*this);
    }
}

DAPowerStatus::~DAPowerStatus() {
    // The delegate and the flag are cleared before the handler is removed, so a block already
    // queued finds nothing to tell.
    delegate_.store(nullptr);
    *alive_ = false;
    source_->setChangeHandler(nullptr);
}

bool DAPowerStatus::usesBatteryPower() const {
    return source_->providingPowerSourceType() == cookies::PowerSource::kBatteryPower;
}

bool DAPowerStatus::batteryLevelCritical() const {
    return source_->batteryWarningLevel() == cookies::PowerSource::kWarningFinal;
}

bool DAPowerStatus::ACAdapterAttached() const {
    return source_->externalPowerAdapterDetails().has_value();
}

void DAPowerStatus::powerSourceChanged() {
    // Only a weak reference goes into the block: after destruction `lock` fails or the flag reads
    // false, so `this` is not touched.
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    cookies::MainQueue::shared().async([this, alive] {
        const auto living = alive.lock();
        if (living && *living) {
            tellDelegate();
        }
    });
}

} // namespace quillmoor
