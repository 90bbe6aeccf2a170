#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QProgressBar;

namespace cookies {
class UserDefaults;
}

namespace quillmoor {
class DAMaintainTab;
class DAScreenController;
class UserInterface;
} // namespace quillmoor

namespace quillmoor::gui {

// The maintenance screen: one row per task with its check box and the size
// it would free, the summary line, Run Tasks and Refresh. Sizes are measured
// off the window's thread; a run goes through the screen's workflow, whose
// progress sheet keeps the window answering, and is measured again after.
class MaintainView : public QWidget {
  public:
    // Makes a fresh workflow (one for running, one per measurement thread).
    using TabFactory = std::function<std::unique_ptr<DAMaintainTab>()>;

    explicit MaintainView(TabFactory factory, QWidget* parent = nullptr);
    ~MaintainView() override;

    // Measures every task again (unless a measurement runs already).
    void refresh();
    // Asks, then runs the checked tasks, then measures again.
    void runTasks();
    bool measuring() const { return measuring_; }

    QCheckBox* taskBox(unsigned long task) const { return rows_.at(task - 1).box; }
    QLabel* sizeLabel(unsigned long task) const { return rows_.at(task - 1).size; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* refreshButton() const { return refresh_; }
    // What the menus ask of the screen: Clean ("clean:", also "maintain:")
    // runs the tasks while it is current.
    DAScreenController& controller() const { return *controller_; }
    void perform(const std::string& action);

  private:
    struct Row {
        QCheckBox* box = nullptr;
        QLabel* size = nullptr;
    };
    // The sizes of tasks 1 to 4, and the total.
    struct Sizes {
        std::array<std::uint64_t, 4> bytes{};
        std::uint64_t total = 0;
    };
    void taskToggled(unsigned long task, bool checked);
    void showSizes(const Sizes& sizes);
    void updateButtons();

    TabFactory factory_;
    std::unique_ptr<DAMaintainTab> tab_;
    std::unique_ptr<DAScreenController> controller_;
    std::array<Row, 4> rows_;
    QLabel* summary_;
    QProgressBar* busy_;
    QPushButton* run_;
    QPushButton* refresh_;
    bool measuring_ = false;
    bool running_ = false;
    // A measurement asked for while one runs starts when it ends.
    bool measureAgain_ = false;
};

} // namespace quillmoor::gui
