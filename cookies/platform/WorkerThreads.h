#pragma once

#include <chrono>
#include <functional>

namespace cookies {

// The threads behind queues. Each runs detached and is counted until it has
// ended, releasing its per-thread library state on the way out, so a program
// can wait at its end for the threads of queues that are finishing instead
// of leaving them half-way through their exit.
class WorkerThreads {
  public:
    // Runs the body on a new detached thread.
    static void start(std::function<void()> body);
    // The number of started threads that have not ended.
    static int running();
    // Waits until no started thread runs, or the time-out passes; answers
    // whether none runs.
    static bool waitUntilAllEnded(std::chrono::milliseconds timeout);
};

} // namespace cookies
