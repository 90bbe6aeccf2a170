/*
 * Keeps the main thread's work in a mutex-guarded deque with two condition variables: wake_ tells
 * self-draining waiters that work arrived, while ran_ and ranCount_ tell other waiters that the
 * main thread ran some. async queues and wakes, drain, drainFor and runUntil take work off, and
 * sync builds on async. The main thread is whichever thread built the singleton, until
 * adoptCurrentThread names another.
 */
#include "MainQueue.h"

#include <future>

namespace cookies {

MainQueue::MainQueue() : mainThread_(std::this_thread::get_id()) {}

MainQueue& MainQueue::shared() {
    // A function-local static, so the thread that first calls shared() runs the constructor and
    // becomes the main thread.
    static MainQueue queue;
    return queue;
}

void MainQueue::adoptCurrentThread() {
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

bool MainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

void MainQueue::setDispatcher(Dispatcher* dispatcher) {
    std::lock_guard lock(mutex_);
    dispatcher_ = dispatcher;
}

void MainQueue::async(Work work) {
    Dispatcher* dispatcher = nullptr;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        dispatcher = dispatcher_;
    }
    wake_.notify_all();
    if (dispatcher) {
        dispatcher->wake();
    }
}

void MainQueue::sync(const Work& work) {
    if (isMainThread()) {
        work();
        return;
    }
    // work and done are captured by reference; both outlive the queued call because this thread
    // waits for set_value.
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

std::size_t MainQueue::drain() {
    std::deque<Work> pending;
    {
        std::lock_guard lock(mutex_);
        // Swapping the deque out runs the items without the lock, and any work those items queue
        // waits for the next drain.
        pending.swap(queue_);
    }
    for (auto& work : pending) {
        work();
    }
    if (!pending.empty()) {
        noteRan();
    }
    return pending.size();
}

void MainQueue::noteRan() {
    {
        std::lock_guard lock(mutex_);
        ++ranCount_;
    }
    ran_.notify_all();
}

bool MainQueue::drainFor(std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    bool ran = false;
    for (;;) {
        Work work;
        {
            std::unique_lock lock(mutex_);
            const bool empty = queue_.empty();
            // The deadline is checked only between items, so a long item can run past the budget;
            // the answer says whether work was still queued when the loop stopped.
            if (empty || std::chrono::steady_clock::now() >= deadline) {
                lock.unlock();
                if (ran) {
                    noteRan();
                }
                return !empty;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        ran = true;
    }
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = timeout == std::chrono::milliseconds::max()
                              ? std::chrono::steady_clock::time_point::max()
                              : start + timeout;
    for (;;) {
        bool drains = true;
        std::uint64_t ran = 0;
        {
            std::lock_guard lock(mutex_);
            // ranCount_ is read before done() so that work the main thread runs meanwhile still
            // ends the wait on ran_ below.
            drains = dispatcher_ == nullptr || mainThread_ == std::this_thread::get_id();
            ran = ranCount_;
        }
        if (drains) {
            drain();
        }
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (drains) {
            // Wake for new work, and every few milliseconds to look at `done` again.
            const auto slice =
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
            wake_.wait_until(lock, slice, [&] { return !queue_.empty(); });
        } else {
            // The main thread's loop runs the work: wake when it ran some (what
            // `done` waits for is usually its result), and now and then for a
            // `done` that other threads change.
            const auto slice =
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
            ran_.wait_until(lock, slice, [&] { return ranCount_ != ran; });
        }
    }
}

} // namespace cookies
