#pragma once

#include "TerminalInterface.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <deque>
#include <vector>

class QWidget;

namespace quillmoor::gui {

// The notices of the program's start (a crash log found, the helper tool's
// failure), which the terminal held for the window: shown one after the
// other as message boxes of the window that leave its loop running.
class StartupNotices : public QObject {
  public:
    using Notice = cli::TerminalInterface::HeldMessage;

    // The window must outlive the notices.
    StartupNotices(QWidget* window, std::vector<Notice> notices);

    // Shows the first notice; each one closed brings the next.
    void show();
    // The notice shown now, if any.
    QMessageBox* current() const { return current_; }
    bool finished() const { return pending_.empty() && current_.isNull(); }

  private:
    void showNext();

    QWidget* window_;
    std::deque<Notice> pending_;
    QPointer<QMessageBox> current_;
};

} // namespace quillmoor::gui
