/*
 * Runs queued operations on worker threads and reports each run to a delegate. The public queue
 * holds only a shared State, and workers capture that State, so it outlives the queue; the
 * destructor just marks shutdown and clears the owner, completion and delegate. Two locks are
 * used: trackedMutex guards the tracked list and the end-of-run steps, and mutex guards pending
 * work and the worker counts. Whenever both are held, trackedMutex is taken first, and workers
 * drop mutex before reporting a completion. A run goes from startOperations, through workers
 * draining pending, to finishRun called by the worker that sees the count reach zero, unless
 * cancelOperations ends it early.
 */
#include "DAOperationQueue.h"

#include "WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace cookies {

struct DAOperationQueue::State {
    // Guards the pending work, the worker bookkeeping and the owner pointer.
    std::mutex mutex;
    // Workers wait here for work, a lifted hold, a higher limit or shutdown.
    std::condition_variable wake;
    // waitUntilIdle waits here.
    std::condition_variable idle;
    std::deque<DAOperationPtr> pending;
    // Operations currently executing; together with pending they make up the run's remaining
    // count.
    int running = 0;
    // Operations taken by a worker whose completion has not been fully
    // reported yet (the end-of-run callbacks included).
    int active = 0;
    // Threads started so far. A thread leaves only at shutdown, so this count does not fall before
    // then.
    int workers = 0;
    int maxConcurrent = 4;
    // Starts held, so operations added before startOperations wait.
    bool suspended = true;
    bool shutdown = false;
    DAOperationQueue* owner = nullptr;
    std::function<void()> completion;

    // The tracked operations, oldest first; its own (re-entrant) lock, held
    // while the count observation talks to the delegate.
    std::recursive_mutex trackedMutex;
    std::deque<DAOperationPtr> tracked;

    // Pending plus running at the moment of start; the denominator of progress.
    std::atomic<float> total{0};
    // Whether a run is under way, as opposed to the count of executing operations.
    std::atomic<bool> running_{false};
    std::atomic<DAOperationQueueDelegate*> delegate{nullptr};

    std::size_t countLocked() const { return pending.size() + static_cast<std::size_t>(running); }

    // Starts workers up to the concurrency limit. Caller holds mutex.
    void ensureWorkersLocked(const std::shared_ptr<State>& self) {
        // With a limit of 4, 2 pending and 0 running, two workers start; a later add that brings
        // pending to 3 starts one more.
        while (workers < maxConcurrent && workers < static_cast<int>(pending.size()) + running) {
            ++workers;
            WorkerThreads::start([self] { self->work(); });
        }
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] {
                return shutdown || (!suspended && !pending.empty() && running < maxConcurrent);
            });
            if (shutdown) {
                --workers;
                return;
            }
            // The predicate guarantees pending is non-empty here.
            DAOperationPtr operation = std::move(pending.front());
            pending.pop_front();
            ++running;
            ++active;
            // The work runs without the lock, so other workers can take items and callers can add
            // items meanwhile.
            lock.unlock();
            // The flag is read only when an item is taken, so work that has already begun is never
            // interrupted.
            if (!operation->operation()->cancelled.load()) {
                operation->operation()->work();
            }
            // This worker's reference is dropped before the lock is taken again.
            operation.reset();
            lock.lock();
            --running;
            // The count is read under mutex, and the lock is released before observeCompletion,
            // which takes trackedMutex and then mutex; holding mutex across that call would
            // reverse the lock order.
            const std::size_t n = countLocked();
            lock.unlock();
            observeCompletion(n);
            lock.lock();
            // Lowered only after the callbacks, so waitUntilIdle also waits for them.
            --active;
            idle.notify_all();
        }
    }

    // Runs after every finished operation with the new pending count.
    void observeCompletion(std::size_t n) {
        std::lock_guard trackedLock(trackedMutex);
        DAOperationQueue* queue = nullptr;
        {
            std::lock_guard lock(mutex);
            queue = owner;
        }
        DAOperationQueueDelegate* currentDelegate = delegate.load();
        // The oldest tracked entry is reported only while work remains. With three serial
        // operations, the first two are reported (n is 2, then 1), and the third, with n equal to
        // 0, goes straight to finishRun.
        if (n > 0 && !tracked.empty() && currentDelegate != nullptr && queue != nullptr) {
            currentDelegate->didProcessOperation(*queue, tracked.front());
        }
        if (!tracked.empty()) {
            tracked.pop_front();
        }
        // running_ lets only one caller end a run; a cancel or an earlier finish has already
        // cleared it.
        if (n == 0 && running_.load()) {
            finishRun(queue);
        }
    }

    // Ends a run: hold the queue again, tell the delegate, run the completion.
    // Caller holds trackedMutex.
    void finishRun(DAOperationQueue* queue) {
        // Clearing tracked keeps entries from this run out of the next.
        tracked.clear();
        std::function<void()> action;
        {
            std::lock_guard lock(mutex);
            // Held again, so operations added later wait for the next startOperations.
            suspended = true;
            // The completion is copied under the lock and called after mutex is released.
            action = completion;
        }
        // Cleared before the notify, so waitUntilIdle's predicate can pass.
        running_.store(false);
        {
            std::lock_guard lock(mutex);
            idle.notify_all();
        }
        if (DAOperationQueueDelegate* currentDelegate = delegate.load();
            currentDelegate != nullptr && queue) {
            currentDelegate->operationQueueDidFinish(*queue);
        }
        if (action) {
            action();
        }
    }
};

DAOperationQueue::DAOperationQueue() : state_(std::make_shared<State>()) {
    // Lets the state hand the queue to delegate callbacks; the destructor clears it.
    state_->owner = this;
}

DAOperationQueue::~DAOperationQueue() {
    // Pending items are marked cancelled and dropped, and running ones finish. Workers exit when
    // they next wake, and later callbacks see no owner and no delegate.
    std::lock_guard lock(state_->mutex);
    for (const auto& operation : state_->pending) {
        operation->operation()->cancelled.store(true);
    }
    state_->pending.clear();
    state_->shutdown = true;
    state_->owner = nullptr;
    state_->completion = nullptr;
    state_->delegate.store(nullptr);
    state_->wake.notify_all();
}

std::shared_ptr<DAOperationQueue> DAOperationQueue::operationQueue() {
    return std::make_shared<DAOperationQueue>();
}

void DAOperationQueue::addOperation(const DAOperationPtr& operation) {
    if (!operation) {
        return;
    }
    // trackedMutex comes before mutex, matching the order used everywhere else. An item added
    // during a run can start at once, but total is not raised.
    std::lock_guard trackedLock(state_->trackedMutex);
    state_->tracked.push_back(operation);
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(operation);
    state_->ensureWorkersLocked(state_);
    state_->wake.notify_all();
}

// Matches by wrapped work item, among tracked entries only; entries popped after completion or
// cleared at the end of a run no longer match.
bool DAOperationQueue::containsOperation(const DAOperation& operation) const {
    std::lock_guard trackedLock(state_->trackedMutex);
    return std::any_of(state_->tracked.begin(), state_->tracked.end(),
                       [&](const DAOperationPtr& tracked) { return tracked->isEqual(operation); });
}

void DAOperationQueue::startOperations() {
    // A second call during a run returns without a second start callback.
    if (state_->running_.exchange(true)) {
        return;
    }
    // The delegate hears of the start before any operation can run: it may
    // pause what the operations must not disturb (the stores' watcher).
    if (DAOperationQueueDelegate* current = state_->delegate.load(); current != nullptr) {
        current->operationQueueDidStart(*this);
    }
    bool startedEmpty = false;
    {
        std::lock_guard lock(state_->mutex);
        // Decided here, before any worker can finish.
        startedEmpty = state_->countLocked() == 0;
        state_->total.store(static_cast<float>(state_->countLocked()));
        state_->suspended = false;
        state_->ensureWorkersLocked(state_);
        state_->wake.notify_all();
    }
    // A run that started without operations is over at once. (Whether it was
    // empty is decided by the count at the start: a run whose operations all
    // finished meanwhile is ended by its last operation, not here.)
    if (startedEmpty) {
        // finishRun needs trackedMutex, and running_ is checked again because a cancel may have
        // ended the run meanwhile.
        std::lock_guard trackedLock(state_->trackedMutex);
        if (state_->running_.load()) {
            state_->finishRun(this);
        }
    }
}

// Only pending items are cancelled; running ones finish. The delegate is told of the finish, and
// the completion runs even when no run was going on.
void DAOperationQueue::cancelOperations() {
    std::lock_guard trackedLock(state_->trackedMutex);
    std::function<void()> action;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& operation : state_->pending) {
            operation->operation()->cancelled.store(true);
        }
        state_->pending.clear();
        state_->suspended = true;
        action = state_->completion;
    }
    state_->total.store(0);
    state_->tracked.clear();
    state_->running_.store(false);
    {
        std::lock_guard lock(state_->mutex);
        state_->idle.notify_all();
    }
    if (DAOperationQueueDelegate* current = state_->delegate.load(); current != nullptr) {
        current->operationQueueDidFinish(*this);
    }
    if (action) {
        action();
    }
}

// With total 4 and a remaining count of 1, the result is 0.75. Items added during the run can push
// the remaining count above total, and the clamp then gives 0.
float DAOperationQueue::progress() const {
    const float total = state_->total.load();
    std::size_t pending = 0;
    {
        std::lock_guard lock(state_->mutex);
        pending = state_->countLocked();
    }
    if (total <= 0) {
        return 1.0f;
    }
    return std::clamp((total - static_cast<float>(pending)) / total, 0.0f, 1.0f);
}

bool DAOperationQueue::isRunning() const {
    return state_->running_.load();
}

void DAOperationQueue::waitUntilIdle() const {
    std::unique_lock lock(state_->mutex);
    // Idle means no worker is mid-operation, nothing can start (held or empty), and no run is
    // open.
    state_->idle.wait(lock, [&] {
        return state_->active == 0 && (state_->suspended || state_->pending.empty()) &&
               !state_->running_.load();
    });
}

void DAOperationQueue::setDelegate(DAOperationQueueDelegate* delegate) {
    state_->delegate.store(delegate);
}

DAOperationQueueDelegate* DAOperationQueue::delegate() const {
    return state_->delegate.load();
}

void DAOperationQueue::setCompletionBlock(std::function<void()> completion) {
    std::lock_guard lock(state_->mutex);
    state_->completion = std::move(completion);
}

void DAOperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(state_->mutex);
    // Counts below 1 become 1, so a queue always has at least one worker allowed.
    state_->maxConcurrent = std::max(1, count);
    state_->ensureWorkersLocked(state_);
    state_->wake.notify_all();
}

} // namespace cookies
