#include "WindowTasks.h"

namespace quillmoor::gui {

namespace {
std::atomic<WindowTasks*> current{nullptr};
} // namespace

WindowTasks::WindowTasks() : replies_(std::make_shared<PendingReplies>()) {
    // Loading, cleaning, measuring, fetching and questions may all wait at
    // once; none waits for a free thread.
    pool_.setMaxThreadCount(32);
    pool_.setObjectName(QStringLiteral("WindowTasks"));
    current.store(this);
}

WindowTasks::~WindowTasks() {
    cancelAll();
    finishRunning();
    WindowTasks* self = this;
    current.compare_exchange_strong(self, nullptr);
}

WindowTasks* WindowTasks::shared() {
    return current.load();
}

void WindowTasks::startWorker(std::function<void()> body) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    pool_.start([this, body = std::move(body)] {
        body();
        std::lock_guard lock(mutex_);
        --running_;
    });
}

void WindowTasks::post(std::function<void()> continuation) {
    // Posted to the helper, never to the context itself: a context may be
    // deleted on the window thread while a worker posts.
    QMetaObject::invokeMethod(this, std::move(continuation), Qt::QueuedConnection);
}

void WindowTasks::cancelAll() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (const auto& task : tasks) {
        task.cancel();
    }
    // Workers waiting for the window thread are released.
    std::vector<PendingReplies::Pending> pending;
    {
        std::lock_guard lock(replies_->mutex);
        replies_->closed = true;
        pending.swap(replies_->pending);
    }
    for (auto& reply : pending) {
        reply.fallback();
    }
}

int WindowTasks::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void WindowTasks::finishRunning(const std::function<void()>& meanwhile) {
    if (!meanwhile) {
        pool_.waitForDone();
        return;
    }
    while (!pool_.waitForDone(10)) {
        meanwhile();
    }
    meanwhile();
}

} // namespace quillmoor::gui
