/*
 * Tests the operation queue: added operations wait until startOperations, then run up to the set
 * concurrency and report to a delegate that the Recorder turns into counts and a log. A run ends
 * with operationQueueDidFinish followed by the completion block on the worker thread, after which
 * the queue holds new work again until the next start. Gates and polling loops keep the threads in
 * a known state, and each gives up after 10 s.
 */
#include "DAOperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using cookies::DAOperation;
using cookies::DAOperationPtr;
using cookies::DAOperationQueue;

namespace {

// Records the callbacks, and lets a test wait for the end of a run.
class Recorder : public cookies::DAOperationQueueDelegate {
  public:
    void operationQueueDidStart(DAOperationQueue&) override { ++starts; }
    void didProcessOperation(DAOperationQueue&, const DAOperationPtr& operation) override {
        std::lock_guard lock(mutex);
        processed.push_back(operation->name());
    }
    void operationQueueDidFinish(DAOperationQueue&) override {
        std::lock_guard lock(mutex);
        ++finishes;
        changed.notify_all();
    }
    // Returns false if count finishes have not arrived within 10 s.
    bool waitForFinishes(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return finishes >= count; });
    }

    std::atomic<int> starts{0};
    std::mutex mutex;
    std::condition_variable changed;
    int finishes = 0;
    std::vector<std::string> processed;
};

// Polls until the condition holds (or 10 s pass): the completion action runs
// after the finish callback, on the worker thread.
bool eventually(const std::function<bool()>& condition) {
    // 5000 tries of 2 ms make up the 10 s limit, and the final check decides the result.
    for (int i = 0; i < 5000 && !condition(); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// A gate that holds operations until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        // Gives up after 10 s even if never released, so a failing test cannot hang here.
        cv.wait_for(lock, 10s, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(DAOperationQueue, RunsInOrderOnceStartedAndHoldsAgainAfterwards) {
    DAOperationQueue queue;
    Recorder recorder;
    queue.setDelegate(&recorder);
    queue.setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    std::mutex orderMutex;
    std::atomic<int> completions{0};
    queue.setCompletionBlock([&] { ++completions; });
    // The first operation waits at a gate, so the run is surely still going
    // when startOperations is called the second time.
    Gate gate;
    for (int i = 0; i < 5; ++i) {
        // Operation 0 blocks until the gate opens, so both startOperations calls land during one
        // run, which gives exactly one start callback.
        auto operation = DAOperation::operationWithTarget([&, i] {
            if (i == 0) {
                gate.wait();
            }
            std::lock_guard lock(orderMutex);
            order.push_back(i);
        });
        operation->setName("op" + std::to_string(i));
        queue.addOperation(operation);
    }
    // The 20 ms pause gives a premature start time to show up in order.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(order.empty()) << "nothing runs before startOperations";

    queue.startOperations();
    queue.startOperations();
    gate.release();
    ASSERT_TRUE(recorder.waitForFinishes(1));
    EXPECT_EQ(recorder.starts.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(eventually([&] { return completions.load() == 1; }));
    EXPECT_FALSE(queue.isRunning());
    // Each finished operation but the last is reported, oldest first.
    EXPECT_EQ(recorder.processed, (std::vector<std::string>{"op0", "op1", "op2", "op3"}));

    // Held again: new work waits for the next start.
    std::atomic<bool> ran{false};
    queue.addOperation(DAOperation::operationWithTarget([&] { ran = true; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    queue.startOperations();
    ASSERT_TRUE(recorder.waitForFinishes(2));
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(eventually([&] { return completions.load() == 2; }));
}

TEST(DAOperationQueue, ProgressIsTheFractionOfTheRunDone) {
    DAOperationQueue queue;
    Recorder recorder;
    queue.setDelegate(&recorder);
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        queue.addOperation(DAOperation::operationWithTarget([&] { ++done; }));
    }
    // Three quick operations and one held at the gate: three of four done gives 0.75, and the
    // finished run gives 1.0.
    queue.addOperation(DAOperation::operationWithTarget([&] { gate.wait(); }));
    queue.startOperations();
    for (int i = 0; i < 500 && done.load() < 3; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FLOAT_EQ(queue.progress(), 0.75f);
    gate.release();
    ASSERT_TRUE(recorder.waitForFinishes(1));
    EXPECT_FLOAT_EQ(queue.progress(), 1.0f);
}

TEST(DAOperationQueue, CancellingDropsPendingWorkAndFinishesOnce) {
    DAOperationQueue queue;
    Recorder recorder;
    queue.setDelegate(&recorder);
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<int> completions{0};
    std::atomic<int> ran{0};
    queue.setCompletionBlock([&] { ++completions; });
    std::atomic<bool> started{false};
    // started tells the test that the first operation is running before it cancels, so the three
    // pending ones are the ones dropped.
    queue.addOperation(DAOperation::operationWithTarget([&] {
        started = true;
        gate.wait();
        ++ran;
    }));
    for (int i = 0; i < 3; ++i) {
        queue.addOperation(DAOperation::operationWithTarget([&] { ++ran; }));
    }
    queue.startOperations();
    for (int i = 0; i < 500 && !started; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    // isRunning turns false as soon as the cancel is made; opening the gate then lets the running
    // operation end, and the 50 ms pause gives any operation still queued time to run.
    queue.cancelOperations();
    EXPECT_FALSE(queue.isRunning());
    gate.release();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ran.load(), 1) << "only the operation already running completes";
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.finishes, 1);
    }
    EXPECT_EQ(completions.load(), 1);
}

TEST(DAOperationQueue, OperationsWrappingTheSameWorkAreEqual) {
    // Both wrappers share one PlatformOperation, so they compare equal whatever their names, and
    // containsOperation finds a queued operation by that same equality.
    auto work = std::make_shared<DAOperation::PlatformOperation>([] {});
    const auto a = DAOperation::operationWithOperation(work, "first");
    const auto b = DAOperation::operationWithOperation(work, "second");
    const auto other = DAOperation::operationWithTarget([] {});
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_FALSE(a->isEqual(*other));
    DAOperationQueue queue;
    queue.addOperation(a);
    EXPECT_TRUE(queue.containsOperation(*b));
    EXPECT_FALSE(queue.containsOperation(*other));
}

TEST(DAOperationQueue, ConcurrentQueuesRunSeveralAtOnce) {
    DAOperationQueue queue;
    Recorder recorder;
    queue.setDelegate(&recorder);
    queue.setMaxConcurrentOperationCount(3);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 9; ++i) {
        queue.addOperation(DAOperation::operationWithTarget([&] {
            const int now = ++inside;
            int seen = most.load();
            // Raises most to now unless another thread already stored a higher value; a failed
            // exchange reloads seen and the loop checks again.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // The 10 ms sleep keeps operations overlapping long enough for concurrency to show.
            std::this_thread::sleep_for(10ms);
            --inside;
        }));
    }
    queue.startOperations();
    ASSERT_TRUE(recorder.waitForFinishes(1));
    // A maximum above 1 proves that operations overlapped, and at most 3 proves the limit held.
    EXPECT_GT(most.load(), 1);
    EXPECT_LE(most.load(), 3);
}

} // namespace
