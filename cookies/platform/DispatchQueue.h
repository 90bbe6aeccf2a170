#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace cookies {

// A named serial queue: work runs one item at a time, in order, on the
// queue's own thread (named after the label). Copies of a queue share it.
// Work already queued still runs after the last copy goes away; the thread
// then ends by itself.
class DispatchQueue {
  public:
    using Work = std::function<void()>;

    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = default;
    DispatchQueue& operator=(const DispatchQueue&) = default;

    const std::string& label() const;

    void async(Work work);
    // Runs the work after the delay (ordered with other work by due time).
    void asyncAfter(std::chrono::milliseconds delay, Work work);
    // Runs the work on the queue and waits for it. Must not be called from
    // the queue's own thread.
    void sync(const Work& work);
    // Waits until everything queued so far has run.
    void waitUntilIdle();

    // The label of the queue whose thread is calling, empty elsewhere.
    static std::string currentLabel();

  private:
    struct State;
    struct Handle;
    std::shared_ptr<Handle> handle_;
};

} // namespace cookies
