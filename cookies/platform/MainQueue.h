#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cookies {

// The work queue of the program's main thread. Other threads hand it work;
// the main thread runs that work whenever it drains the queue (the program's
// run loop, or a wait for a result).
class MainQueue {
  public:
    using Work = std::function<void()>;

    // A run loop that owns the main thread (a window system's event loop).
    // With one set, new work wakes it and only the main thread drains the
    // queue; other threads that wait for a result leave the draining to it.
    class Dispatcher {
      public:
        virtual ~Dispatcher() = default;
        // Called from any thread after work was queued: the loop should drain
        // the queue soon.
        virtual void wake() = 0;
    };

    // The one main queue. Its main thread is the thread that first asks for it,
    // unless `adoptCurrentThread` names another.
    static MainQueue& shared();

    // Makes the calling thread the main thread.
    void adoptCurrentThread();
    bool isMainThread() const;
    // Not owned; null returns to the queue's own waiting.
    void setDispatcher(Dispatcher* dispatcher);

    void async(Work work);
    // Runs the work on the main thread and waits for it. On the main thread
    // itself the work runs at once.
    void sync(const Work& work);

    // Runs the work queued so far; answers how many items ran.
    std::size_t drain();
    // Runs queued work, one item after the other, until none is left or the
    // time given is spent; answers whether work is left.
    bool drainFor(std::chrono::milliseconds budget);
    // Runs queued work until `done` answers true or the time-out passes;
    // answers the last answer of `done`. Off the main thread with a
    // dispatcher set, it only waits: the main thread's loop runs the work.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

  private:
    MainQueue();

    // Tells waiting threads that the main thread ran work.
    void noteRan();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Work ran on the main thread: a thread waiting for its result looks again.
    std::condition_variable ran_;
    std::uint64_t ranCount_ = 0;
    std::deque<Work> queue_;
    std::thread::id mainThread_;
    Dispatcher* dispatcher_ = nullptr;
};

} // namespace cookies
