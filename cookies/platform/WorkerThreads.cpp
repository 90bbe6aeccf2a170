#include "WorkerThreads.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cookies {

namespace {
// Never destroyed: a detached thread may still be ending while the process
// runs its exit handlers.
std::mutex& mutex() {
    static auto* instance = new std::mutex;
    return *instance;
}
std::condition_variable& ended() {
    static auto* instance = new std::condition_variable;
    return *instance;
}
int& count() {
    static int instance = 0;
    return instance;
}
} // namespace

void WorkerThreads::start(std::function<void()> body) {
    {
        std::lock_guard lock(mutex());
        ++count();
    }
    std::thread([body = std::move(body)]() mutable {
        body();
        body = nullptr;
        // OpenSSL keeps error and random state per thread; it is released
        // here rather than in the thread's exit handlers, which may still be
        // running when the process ends.
        OPENSSL_thread_stop();
        std::lock_guard lock(mutex());
        --count();
        ended().notify_all();
    }).detach();
}

int WorkerThreads::running() {
    std::lock_guard lock(mutex());
    return count();
}

bool WorkerThreads::waitUntilAllEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex());
    return ended().wait_for(lock, timeout, [] { return count() == 0; });
}

} // namespace cookies
