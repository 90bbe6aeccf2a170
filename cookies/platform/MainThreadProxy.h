#pragma once

#include "MainQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace cookies {

// Carries calls to a target (not owned) over to the main thread: the caller
// waits until the target has handled the call. A caller that must be able to
// stop waiting (a thread asked to end while the main thread is busy) passes
// `keepWaiting`; a call it stops waiting for still runs later, unless the
// proxy is gone by then.
template <typename Target> class MainThreadProxy {
  public:
    explicit MainThreadProxy(Target* target)
        : target_(target), alive_(std::make_shared<std::atomic<bool>>(true)) {}
    ~MainThreadProxy() { *alive_ = false; }
    MainThreadProxy(const MainThreadProxy&) = delete;
    MainThreadProxy& operator=(const MainThreadProxy&) = delete;

    Target* target() const { return target_; }
    // Calls not yet run are dropped from now on (the target is going away).
    void invalidate() { *alive_ = false; }

    // Runs `call(target)` on the main thread and waits for it; answers false
    // when the wait was given up.
    bool perform(
        const std::function<void(Target&)>& call,
        const std::function<bool()>& keepWaiting = [] { return true; }) {
        auto& queue = MainQueue::shared();
        if (queue.isMainThread()) {
            call(*target_);
            return true;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        Target* target = target_;
        queue.async([alive, target, call, done] {
            if (auto living = alive.lock(); living && *living) {
                call(*target);
            }
            done->set_value();
        });
        while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (!keepWaiting()) {
                return false;
            }
        }
        return true;
    }

  private:
    Target* target_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

} // namespace cookies
