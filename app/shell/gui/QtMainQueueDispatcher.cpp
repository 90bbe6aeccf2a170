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
            cookies::MainQueue::shared().drain();
        },
        Qt::QueuedConnection);
}

} // namespace quillmoor::gui
