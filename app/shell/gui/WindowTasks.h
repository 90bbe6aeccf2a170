#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmoor::gui {

// The one way the window hands work to other threads. Work runs on a worker
// thread; its result continues on a context object on the window thread,
// unless the task was cancelled or the context is gone by then. The window
// thread never waits for a worker: workers that need the window thread (a
// question to the user) post to it and wait for the reply themselves.
class WindowTasks : public QObject {
  public:
    // Tells a task's work and continuation whether the task was cancelled.
    class Task {
      public:
        Task() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
        void cancel() const { cancelled_->store(true); }
        bool isCancelled() const { return cancelled_->load(); }
        explicit operator bool() const { return !isCancelled(); }

      private:
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    // Created on the window thread, once for the shell.
    WindowTasks();
    ~WindowTasks() override;
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;

    // The shell's helper; null while none exists.
    static WindowTasks* shared();

    // Runs `work(task)` on a worker, then `then(result)` (or `then()` for
    // work that answers nothing) on the window thread on `context`.
    template <class Work, class Then> Task run(QObject* context, Work work, Then then);

    // Cancels every task not yet continued. Work in progress ends when it
    // looks at its task (or at the cancel of the workflow it runs).
    void cancelAll();
    // How many tasks have started and not yet ended their work.
    int running() const;
    // At the end of the program only, after cancelAll: lets the workers that
    // still run end before the objects they use go, running `meanwhile`
    // (work a worker waits for, such as the main queue's) while it waits.
    // Never while the window is up.
    void finishRunning(const std::function<void()>& meanwhile = nullptr);

    // From a worker: runs `show(reply)` on the window thread on `context`
    // and waits for `reply(answer)`. Answers `fallback` when the context
    // goes, the helper goes or the program ends before a reply.
    template <class Answer>
    static Answer askWindowThread(QObject* context, std::function<void(std::function<void(Answer)>)> show,
                                  Answer fallback);

  private:
    void startWorker(std::function<void()> body);
    // Continues on the window thread; the continuation checks its context.
    void post(std::function<void()> continuation);
    // Replies waiting on a worker are released with their fallbacks when the
    // helper goes.
    struct PendingReplies;

    QThreadPool pool_;
    mutable std::mutex mutex_;
    int running_ = 0;
    std::vector<Task> tasks_;
    std::shared_ptr<PendingReplies> replies_;
};

struct WindowTasks::PendingReplies {
    struct Pending {
        std::shared_ptr<std::atomic<bool>> answered;
        std::function<void()> fallback;
    };
    std::mutex mutex;
    bool closed = false;
    std::vector<Pending> pending;
};

template <class Work, class Then> WindowTasks::Task WindowTasks::run(QObject* context, Work work, Then then) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(tasks_, [](const Task& t) { return t.isCancelled(); });
        tasks_.push_back(task);
    }
    QPointer<QObject> guard(context);
    startWorker([this, task, guard, work = std::move(work), then = std::move(then)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&, const Task&>>) {
            work(task);
            post([task, guard, then = std::move(then)]() mutable {
                if (!task.isCancelled() && guard) {
                    then();
                }
            });
        } else {
            auto result = work(task);
            post([task, guard, then = std::move(then), result = std::move(result)]() mutable {
                if (!task.isCancelled() && guard) {
                    then(std::move(result));
                }
            });
        }
    });
    return task;
}

template <class Answer>
Answer WindowTasks::askWindowThread(QObject* context, std::function<void(std::function<void(Answer)>)> show,
                                    Answer fallback) {
    auto* tasks = shared();
    if (tasks == nullptr || context == nullptr) {
        return fallback;
    }
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto reply = [promise, answered](Answer answer) {
        if (!answered->exchange(true)) {
            promise->set_value(std::move(answer));
        }
    };
    auto future = promise->get_future();
    {
        std::lock_guard lock(tasks->replies_->mutex);
        if (tasks->replies_->closed) {
            return fallback;
        }
        auto& pending = tasks->replies_->pending;
        std::erase_if(pending, [](const PendingReplies::Pending& p) { return p.answered->load(); });
        pending.push_back({answered, [reply, fallback] { reply(fallback); }});
    }
    // Posted to the helper, which lives until the end: a context gone before
    // the question is shown gets the fallback.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        tasks,
        [guard, show = std::move(show), reply, fallback]() mutable {
            if (guard) {
                show(reply);
            } else {
                reply(fallback);
            }
        },
        Qt::QueuedConnection);
    return future.get();
}

} // namespace quillmoor::gui
