#include "QtMainQueueDispatcher.h"

#include <QCoreApplication>

namespace quillmoor::gui {

QtMainQueueDispatcher::QtMainQueueDispatcher() {
    auto& queue = cookies::MainQueue::shared();
    queue.adoptCurrentThread();
    queue.setDispatcher(this);
    // Work queued before the window existed runs once the loop turns.
    wake();
}

QtMainQueueDispatcher::~QtMainQueueDispatcher() {
    cookies::MainQueue::shared().setDispatcher(nullptr);
}

void QtMainQueueDispatcher::wake() {
    if (pending_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_.store(false);
            // A few milliseconds at a time: thousands of items queued by a
            // worker leave the window's own events their turn in between.
            if (cookies::MainQueue::shared().drainFor(std::chrono::milliseconds(8))) {
                wake();
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillmoor::gui
