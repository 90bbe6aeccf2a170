#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace cookies {
class LaunchAgents;
}

namespace quillmoor {
class DAApplicationStore;
class DAHelperTool;
class DAScheduleTab;
class UserInterface;
} // namespace quillmoor

namespace quillmoor::gui {

// The Schedule screen: the cleaning schedules on the left ("Untitled
// Schedule" for one not saved yet), and the selected one's editor on the
// right: name, actions, start, interval, the disable box, when it runs next,
// and Save. Saving writes the schedule's job for the user's scheduler.
class ScheduleView : public QWidget {
  public:
    static constexpr const char* kScheduleObject = "schedule-object";
    static constexpr const char* kUntitledScheduleObject = "untitled-schedule-object";

    // The interface, the scheduler and the helper tool must outlive the view.
    ScheduleView(UserInterface& ui, std::shared_ptr<DAApplicationStore> store, cookies::LaunchAgents& agents,
                 QWidget* parent = nullptr);
    ~ScheduleView() override;

    // Each time the screen is shown: the jobs of schedules that are gone
    // leave, and the list is read again.
    void screenShown();
    // Whether a schedule is being saved or removed.
    bool working() const { return working_; }

    // "+": a new untitled schedule (after installing the helper tool when it
    // is missing, if the user agrees).
    void addSchedule();
    // "-": the selected schedule, after the confirmation.
    void removeSchedule();
    void saveSchedule();

    QListWidget* scheduleList() const { return list_; }
    QLineEdit* nameField() const { return name_; }
    QListWidget* actionList() const { return actions_; }
    QToolButton* addActionButton() const { return addAction_; }
    QPushButton* removeActionButton() const { return removeAction_; }
    QDateTimeEdit* startField() const { return start_; }
    QComboBox* intervalChoice() const { return interval_; }
    QCheckBox* disableBox() const { return disabled_; }
    QLabel* nextRunLine() const { return nextRun_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    DAScheduleTab& tab() { return *tab_; }

  private:
    void reloadList(const QString& select);
    void selectionChanged();
    void showSchedule(const std::string& name);
    void addActionChosen(const std::string& flag);
    void fillActionMenu();
    void updateNextRun();
    void addUntitled();

    UserInterface& ui_;
    std::shared_ptr<DAApplicationStore> store_;
    cookies::LaunchAgents& agents_;
    std::unique_ptr<DAScheduleTab> tab_;
    std::unique_ptr<DAHelperTool> helper_;
    // The name the selected schedule had when it was selected; empty for a new one.
    std::string selectedName_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    QWidget* editor_;
    QLineEdit* name_;
    QListWidget* actions_;
    QToolButton* addAction_;
    QPushButton* removeAction_;
    QDateTimeEdit* start_;
    QComboBox* interval_;
    QCheckBox* disabled_;
    QLabel* nextRun_;
    QPushButton* save_;
    bool filling_ = false;
    // A schedule is being saved or removed on a worker.
    bool working_ = false;
};

} // namespace quillmoor::gui
