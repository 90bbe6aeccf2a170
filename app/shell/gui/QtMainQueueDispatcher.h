#pragma once

#include "MainQueue.h"

#include <QObject>

#include <atomic>

namespace quillmoor::gui {

// Lets Qt's event loop own the main queue: work handed to the main queue is
// drained from the event loop, and a workflow waiting on the main thread for
// a result keeps the loop turning, so the window repaints and answers.
class QtMainQueueDispatcher : public QObject, public cookies::MainQueue::Dispatcher {
  public:
    QtMainQueueDispatcher();
    ~QtMainQueueDispatcher() override;

    void wake() override;
    void runFor(std::chrono::milliseconds slice) override;

  private:
    // One drain request in flight at a time.
    std::atomic<bool> pending_{false};
};

} // namespace quillmoor::gui
