/*
 * Runs work serially on one thread per queue. All copies of a queue share a Handle, which shares
 * State with the thread. The thread starts on the first submission and holds State itself, so
 * State outlives the last Handle. Every field of State is read and written under its mutex, and
 * changed wakes both the thread and waitUntilIdle.
 */
#include "DispatchQueue.h"

#include "WorkerThreads.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace cookies {
namespace {
thread_local std::string tCurrentLabel;
}

struct DispatchQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable changed;
    // Ordered by due time, then by submission.
    std::multimap<std::chrono::steady_clock::time_point, Work> pending;
    bool running = false;
    bool released = false;
    // Set while an item runs outside the lock, so waitUntilIdle does not return between taking
    // work and finishing it.
    bool busy = false;

    void start(const std::shared_ptr<State>& self) {
        running = true;
        WorkerThreads::start([self] { self->loop(); });
    }

    void loop() {
        tCurrentLabel = label;
        ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
        std::unique_lock lock(mutex);
        for (;;) {
            if (pending.empty()) {
                if (released) {
                    running = false;
                    changed.notify_all();
                    tCurrentLabel = std::string();
                    return;
                }
                changed.wait(lock);
                continue;
            }
            auto first = pending.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                // Also wakes early when new work arrives, since asyncAfter notifies; the loop then
                // looks at the earliest item again.
                changed.wait_until(lock, first->first);
                continue;
            }
            Work work = std::move(first->second);
            pending.erase(first);
            busy = true;
            // Work runs unlocked so it can queue more work; it is destroyed before relocking, so
            // the destructors of its captures also run unlocked.
            lock.unlock();
            work();
            work = nullptr;
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }
};

// Owned by the copies of one queue; when the last copy goes, the thread is
// told to finish what is queued and end.
struct DispatchQueue::Handle {
    std::shared_ptr<State> state = std::make_shared<State>();
    ~Handle() {
        std::lock_guard lock(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }
};

// The label is set before any thread exists (threads start only in asyncAfter), so no lock is
// needed here.
DispatchQueue::DispatchQueue(std::string label) : handle_(std::make_shared<Handle>()) {
    handle_->state->label = std::move(label);
}

DispatchQueue::~DispatchQueue() = default;

const std::string& DispatchQueue::label() const {
    return handle_->state->label;
}

void DispatchQueue::async(Work work) {
    asyncAfter(std::chrono::milliseconds(0), std::move(work));
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Work work) {
    auto& state = handle_->state;
    std::lock_guard lock(state->mutex);
    state->pending.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    if (!state->running) {
        state->start(state);
    }
    state->changed.notify_all();
}

void DispatchQueue::sync(const Work& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void DispatchQueue::waitUntilIdle() {
    auto& state = handle_->state;
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->pending.empty() && !state->busy; });
}

std::string DispatchQueue::currentLabel() {
    return tCurrentLabel;
}

} // namespace cookies
