/*
 * Tests the threading helpers: a serial DispatchQueue with its own labelled thread, and the
 * process-wide MainQueue. MainQueue runs work handed over from other threads when the adopting
 * thread drains it, or after its dispatcher is woken. A NotificationCenter matches observers by
 * name and poster and delivers on the posting thread or through the main queue. The MainQueue
 * tests share one singleton, so each first adopts the current thread, and the test that sets a
 * dispatcher clears it again.
 */
#include "DispatchQueue.h"
#include "MainQueue.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using cookies::DispatchQueue;
using cookies::MainQueue;
using cookies::Notification;
using cookies::NotificationCenter;

namespace {

TEST(DispatchQueue, RunsWorkInOrderOneAtATimeOnItsNamedThread) {
    DispatchQueue queue("removeCookies:");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::string label;
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            // fetch_add returns the previous count, so a nonzero value means another item was
            // running at the same time.
            if (running.fetch_add(1) != 0) {
                ++overlap;
            }
            order.push_back(i);
            label = DispatchQueue::currentLabel();
            running.fetch_sub(1);
        });
    }
    queue.waitUntilIdle();
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(label, "removeCookies:");
    // Outside any queue's thread the label is empty.
    EXPECT_EQ(DispatchQueue::currentLabel(), "");
}

TEST(DispatchQueue, DelayedWorkRunsAfterLaterImmediateWork) {
    DispatchQueue queue("delays");
    std::vector<std::string> order;
    // The delayed item is queued first but is due 50 ms later, so the immediate item runs before
    // it; waitUntilIdle also waits for the delayed one.
    queue.asyncAfter(50ms, [&] { order.push_back("late"); });
    queue.async([&] { order.push_back("now"); });
    queue.waitUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "late"}));
}

TEST(DispatchQueue, QueuedWorkStillRunsAfterTheLastHandleGoes) {
    std::atomic<bool> ran{false};
    {
        DispatchQueue queue("short-lived");
        queue.async([] { std::this_thread::sleep_for(20ms); });
        queue.async([&] { ran = true; });
    }
    // Polls for at most 200 × 10 ms, about two seconds, because the queue object is gone and
    // cannot be waited on.
    for (int i = 0; i < 200 && !ran; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ran.load());
}

TEST(MainQueue, WorkFromOtherThreadsRunsWhenTheMainThreadDrains) {
    auto& main = MainQueue::shared();
    main.adoptCurrentThread();
    std::thread::id ranOn;
    std::thread worker([&] {
        EXPECT_FALSE(main.isMainThread());
        // sync blocks the worker until the main thread runs the block inside runUntil below.
        main.sync([&] { ranOn = std::this_thread::get_id(); });
    });
    // runUntil drains main-queue work until the predicate holds or 5 s pass, and reports whether
    // it held.
    EXPECT_TRUE(main.runUntil([&] { return ranOn != std::thread::id(); }, 5s));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A window system's loop that only counts its wake-ups.
class CountingDispatcher : public MainQueue::Dispatcher {
  public:
    void wake() override { ++wakes; }
    std::atomic<int> wakes{0};
};

TEST(MainQueue, WithALoopAWorkerWaitingForAResultLeavesTheWorkToTheMainThread) {
    auto& main = MainQueue::shared();
    main.adoptCurrentThread();
    CountingDispatcher loop;
    main.setDispatcher(&loop);
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        main.async([&] {
            ranOn = std::this_thread::get_id();
            done = true;
        });
        // Waiting from a worker does not run the block there; the main thread's loop below drains
        // it.
        EXPECT_TRUE(main.runUntil([&] { return done.load(); }, 60s));
    });
    // The main thread's loop drains, as the window's does when woken.
    while (!done) {
        main.drainFor(5ms);
        std::this_thread::yield();
    }
    worker.join();
    // Cleared so the shared queue stops referring to loop before loop is destroyed.
    main.setDispatcher(nullptr);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_GE(loop.wakes.load(), 1);
}

TEST(MainQueue, DrainingForATimeLeavesTheRestForTheNextTurn) {
    auto& main = MainQueue::shared();
    main.adoptCurrentThread();
    int ran = 0;
    for (int i = 0; i < 3; ++i) {
        main.async([&ran] {
            ++ran;
            std::this_thread::sleep_for(20ms);
        });
    }
    // The first item runs past the budget: the others wait for the next turn.
    EXPECT_TRUE(main.drainFor(1ms));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(main.drainFor(1h));
    EXPECT_EQ(ran, 3);
}

TEST(NotificationCenter, DeliversByNameAndPosterAndStopsAfterRemoval) {
    NotificationCenter center;
    int byName = 0;
    int byPoster = 0;
    int everything = 0;
    // Only its address is used, to identify the poster.
    const int poster = 0;
    const auto t1 = center.addObserver("A", nullptr, NotificationCenter::Delivery::PostingThread,
                                       [&](const Notification&) { ++byName; });
    center.addObserver("A", &poster, NotificationCenter::Delivery::PostingThread,
                       [&](const Notification&) { ++byPoster; });
    // An empty name with no poster observes every notification.
    center.addObserver("", nullptr, NotificationCenter::Delivery::PostingThread,
                       [&](const Notification&) { ++everything; });
    center.post("A");
    center.post("A", &poster);
    center.post("B");
    // byName sees A from any poster (2), byPoster only A from &poster (1), and the catch-all sees
    // all three posts.
    EXPECT_EQ(byName, 2);
    EXPECT_EQ(byPoster, 1);
    EXPECT_EQ(everything, 3);
    center.removeObserver(t1);
    center.post("A");
    EXPECT_EQ(byName, 2);
}

TEST(NotificationCenter, MainQueueObserversRunOnTheMainThreadWithTheDetails) {
    auto& main = MainQueue::shared();
    main.adoptCurrentThread();
    NotificationCenter center;
    std::thread::id ranOn;
    std::string detail;
    center.addObserver("Done", nullptr, NotificationCenter::Delivery::MainQueue, [&](const Notification& n) {
        ranOn = std::this_thread::get_id();
        detail = n.userInfo["kDetail"].stringValue();
    });
    std::thread poster([&] {
        cookies::PropertyList info;
        info.set("kDetail", "from worker");
        // The post comes from a worker, so the MainQueue observer runs only when the main thread
        // drains in runUntil.
        center.post("Done", nullptr, info);
    });
    poster.join();
    EXPECT_TRUE(main.runUntil([&] { return ranOn != std::thread::id(); }, 5s));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(detail, "from worker");
}

} // namespace
