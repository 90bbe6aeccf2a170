#pragma once

#include "NotificationCenter.h"

namespace cookies {

// Removes its observation when it goes away.
class ScopedObservation {
  public:
    ScopedObservation() = default;
    ScopedObservation(NotificationCenter& center, NotificationCenter::Token token)
        : center_(&center), token_(token) {}
    ~ScopedObservation() { reset(); }
    ScopedObservation(ScopedObservation&& other) noexcept { *this = std::move(other); }
    ScopedObservation& operator=(ScopedObservation&& other) noexcept {
        if (this != &other) {
            reset();
            center_ = other.center_;
            token_ = other.token_;
            other.center_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (center_ != nullptr) {
            center_->removeObserver(token_);
            center_ = nullptr;
        }
    }

  private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

} // namespace cookies
