/*
 * Shows the notices held at start as window-modal message boxes, one at a time. show opens the
 * first only when no box is open. Each box's finished signal queues showNext, which pops the next
 * notice, until the queue is empty.
 */
#include "StartupNotices.h"

#include "MessageBoxes.h"
#include "Texts.h"

#include <QMessageBox>

namespace quillmoor::gui {

StartupNotices::StartupNotices(QWidget* window, std::vector<Notice> notices)
    : QObject(window), window_(window), pending_(notices.begin(), notices.end()) {}

void StartupNotices::show() {
    if (current_.isNull()) {
        showNext();
    }
}

void StartupNotices::showNext() {
    if (pending_.empty()) {
        return;
    }
    const auto notice = std::move(pending_.front());
    pending_.pop_front();
    auto* box = new QMessageBox(iconFor(notice.style), QStringLiteral("Quillmoor"),
                                QString::fromStdString(notice.message), QMessageBox::NoButton, window_);
    box->setInformativeText(QString::fromStdString(notice.informativeText));
    showTextsPlain(*box);
    box->addButton(ts("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The connection is queued, so the next box opens from the event loop after the closed box's
    // finished handling has returned, not inside it.
    connect(box, &QMessageBox::finished, this, &StartupNotices::showNext, Qt::QueuedConnection);
    current_ = box;
    // Opened, not run: the window's loop goes on while the notice is shown.
    box->open();
}

} // namespace quillmoor::gui
