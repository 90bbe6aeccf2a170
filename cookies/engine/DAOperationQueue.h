#pragma once

#include "DAOperation.h"

#include <functional>
#include <memory>

namespace cookies {

class DAOperationQueue;

// Told about a queue's runs. Every callback is optional.
class DAOperationQueueDelegate {
  public:
    virtual ~DAOperationQueueDelegate() = default;
    virtual void operationQueueDidStart(DAOperationQueue&) {}
    virtual void didProcessOperation(DAOperationQueue&, const DAOperationPtr&) {}
    virtual void operationQueueDidFinish(DAOperationQueue&) {}
};

// A queue of operations that is filled while held, started explicitly, and
// held again when a run ends (all operations done, or cancelled). It reports
// progress as the fraction of the run's operations done, tells its delegate
// when a run starts and ends, and runs an optional completion action at the
// end of every run.
//
// Operations run on the queue's worker threads, at most
// `maxConcurrentOperationCount` at once (in the order added when that is 1).
// The end-of-run callbacks arrive on the worker thread that finished the last
// operation, or on the thread that cancelled.
class DAOperationQueue {
  public:
    DAOperationQueue();
    ~DAOperationQueue();
    DAOperationQueue(const DAOperationQueue&) = delete;
    DAOperationQueue& operator=(const DAOperationQueue&) = delete;

    static std::shared_ptr<DAOperationQueue> operationQueue();

    void addOperation(const DAOperationPtr& operation);
    bool containsOperation(const DAOperation& operation) const;

    void startOperations();
    void cancelOperations();

    // (total − pending) ÷ total of the current run; 1 for a run without operations.
    float progress() const;
    bool isRunning() const;
    // Waits until no run is going on and no worker is still finishing an
    // operation or its callbacks.
    void waitUntilIdle() const;

    // Not owned: the delegate must outlive the queue or clear itself first.
    void setDelegate(DAOperationQueueDelegate* delegate);
    DAOperationQueueDelegate* delegate() const;

    void setCompletionBlock(std::function<void()> completion);
    void setMaxConcurrentOperationCount(int count);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace cookies
