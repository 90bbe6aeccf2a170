#pragma once

#include "WindowTasks.h"

#include <QDialog>

#include <cstddef>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace quillmoor::gui {

// Asks for the number of days cookies may live at most, and whether only
// tracking cookies are shortened; shows how many cookies the limit would
// shorten, counted off the window thread as the choice changes.
class LifetimeCapDialog : public QDialog {
  public:
    // Counts the cookies a limit of `days` would shorten (on a worker).
    using Counter = std::function<std::size_t(int days, bool trackingOnly)>;

    LifetimeCapDialog(int days, Counter counter, QWidget* parent = nullptr);

    int days() const;
    bool trackingOnly() const;
    QSpinBox* daysField() const { return days_; }
    QCheckBox* trackingOnlyBox() const { return trackingOnly_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* limitButton() const { return limit_; }
    // Whether the count shown is that of the current choice.
    bool counted() const { return counted_; }

  private:
    void recount();
    void showCount(std::size_t count);

    Counter counter_;
    QSpinBox* days_;
    QCheckBox* trackingOnly_;
    QLabel* count_;
    QPushButton* limit_;
    QTimer* delay_;
    // The choice a running count belongs to: only the latest is shown.
    int generation_ = 0;
    bool counted_ = false;
};

} // namespace quillmoor::gui
