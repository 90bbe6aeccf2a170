#pragma once

#include "MainQueue.h"

#include <QObject>

#include <atomic>

namespace quillmoor::gui {

// Lets Qt's event loop own the main queue: work handed to the main queue is
// drained from the event loop. Workflows that wait for results run on
// workers; the window thread never turns a loop of its own for them.
class QtMainQueueDispatcher : public QObject, public cookies::MainQueue::Dispatcher {
  public:
    QtMainQueueDispatcher();
    ~QtMainQueueDispatcher() override;

    void wake() override;

  private:
    // One drain request in flight at a time.
    std::atomic<bool> pending_{false};
};

} // namespace quillmoor::gui
