/*
 * Runs the schedule screen: a list of saved schedules followed by at most one unsaved "untitled"
 * entry, and an editor for the selected one. Selection flows reloadList → selectionChanged →
 * showSchedule, which fills the editor with filling_ set so that the action menu rebuild and the
 * next-run text happen once, at the end. Save and remove hand their work to DAScheduleTab through
 * WindowTasks and finish in a callback on the view; working_ refuses a second request while one is
 * running. Schedule items carry their kind in kIdentifierRole, and action items carry their flag
 * in kFlagRole.
 */
#include "ScheduleView.h"

#include "Bundle.h"
#include "DAHelperTool.h"
#include "DAScheduleAction.h"
#include "DAScheduleManager.h"
#include "DAScheduleTab.h"
#include "DATranslation.h"
#include "Environment.h"
#include "Icons.h"
#include "WindowTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
// Passes the text through quillmoor::tr before turning it into a QString.
QString ts(const std::string& text) {
    return qs(quillmoor::tr(text));
}

// kIdentifierRole holds kScheduleObject or kUntitledScheduleObject on schedule items; kFlagRole
// holds a DAScheduleAction flag on action items.
constexpr int kIdentifierRole = Qt::UserRole;
constexpr int kFlagRole = Qt::UserRole + 1;

// The interval pop-up's titles and seconds.
const std::vector<std::pair<std::string, double>>& intervals() {
    // Built once on first use. The order here is the pop-up's order, and the seconds become item
    // data, so findData can match a stored timeInterval exactly. The rest of the file treats an
    // interval below 1 as "at login".
    static const std::vector<std::pair<std::string, double>> choices = {
        {"Daily", DASchedule::kDaily},
        {"Weekly", DASchedule::kWeekly},
        {"Every Four Weeks", DASchedule::kEveryFourWeeks},
        {"At Login", DASchedule::kAtLogin}};
    return choices;
}

// Only whole seconds survive, in both directions: a date of 1000.7 s shows as 1000 s, and is saved
// back as 1000 s.
cookies::Date dateOf(const QDateTime& time) {
    return cookies::Date::fromTimeIntervalSince1970(static_cast<double>(time.toSecsSinceEpoch()));
}
QDateTime timeOf(cookies::Date date) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.timeIntervalSince1970()));
}

// A theme icon is tried first, with the bundled icon as fallback. The cookie icon marks the
// "-kQMCookies" action; every other flag gets the computer icon.
QIcon actionIcon(const DAScheduleAction& action) {
    return action.flag == "-kQMCookies"
               ? QIcon::fromTheme(QStringLiteral("edit-clear"), Icons::named("Cookie"))
               : QIcon::fromTheme(QStringLiteral("applications-system"), Icons::named("Computer"));
}

} // namespace

// tab_ is handed store_ rather than store because the parameter has already been moved into
// store_. That works only because store_ is declared before tab_.
ScheduleView::ScheduleView(UserInterface& ui, std::shared_ptr<DAApplicationStore> store,
                           cookies::LaunchAgents& agents, QWidget* parent)
    : QWidget(parent), ui_(ui), store_(std::move(store)), agents_(agents),
      tab_(std::make_unique<DAScheduleTab>(ui, store_, agents)), list_(new QListWidget),
      add_(new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QString())),
      remove_(new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), QString())),
      editor_(new QWidget), name_(new QLineEdit), actions_(new QListWidget), addAction_(new QToolButton),
      removeAction_(new QPushButton(ts("Remove Action"))), start_(new QDateTimeEdit),
      interval_(new QComboBox), disabled_(new QCheckBox(ts("Disable this schedule"))), nextRun_(new QLabel),
      save_(new QPushButton(ts("Save"))) {
    // The helper's callback keeps a raw pointer to the tab. helper_ is declared after tab_, so it
    // is destroyed first, and the pointer never outlives the tab.
    auto* tab = tab_.get();
    helper_ = std::make_unique<DAHelperTool>(ui, cookies::Environment::current(), agents,
                                             cookies::Bundle::executablePath(),
                                             [tab] { return tab->rewriteAllJobs(); });
    list_->setAccessibleName(ts("Schedules"));
    add_->setAccessibleName(ts("Add Schedule"));
    add_->setToolTip(ts("Add Schedule"));
    remove_->setAccessibleName(ts("Remove Schedule"));
    remove_->setToolTip(ts("Remove Schedule"));
    // Only add_'s icon is checked. When the theme has no "list-add", both buttons fall back to
    // text labels.
    if (add_->icon().isNull()) {
        add_->setText(QStringLiteral("+"));
        remove_->setText(QStringLiteral("\u2212"));
    }
    name_->setAccessibleName(ts("Schedule name"));
    actions_->setAccessibleName(ts("Actions"));
    actions_->setIconSize(QSize(24, 24));
    // Room for the five actions.
    actions_->setMaximumHeight(actions_->fontMetrics().height() * 10);
    addAction_->setText(ts("Add Action"));
    addAction_->setPopupMode(QToolButton::InstantPopup);
    // The menu is owned by the button and stays empty until fillActionMenu fills it. InstantPopup
    // opens the menu on any click, because the button has no action of its own.
    addAction_->setMenu(new QMenu(addAction_));
    start_->setCalendarPopup(true);
    start_->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    start_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    interval_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    start_->setAccessibleName(ts("Start"));
    interval_->setAccessibleName(ts("Repeat"));
    // Each item's data is its interval in seconds. updateNextRun, saveSchedule and the visibility
    // check all read it back from currentData.
    for (const auto& [title, seconds] : intervals()) {
        interval_->addItem(ts(title), seconds);
    }
    nextRun_->setWordWrap(true);
    save_->setDefault(true);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    leftLayout->addLayout(buttons);

    auto* actionButtons = new QHBoxLayout;
    actionButtons->addWidget(addAction_);
    actionButtons->addWidget(removeAction_);
    actionButtons->addStretch(1);
    auto* actionColumn = new QVBoxLayout;
    actionColumn->addWidget(actions_);
    actionColumn->addLayout(actionButtons);
    auto* form = new QFormLayout;
    form->addRow(ts("Name:"), name_);
    form->addRow(ts("Actions:"), actionColumn);
    form->addRow(ts("Repeat:"), interval_);
    form->addRow(ts("Start:"), start_);
    form->addRow(QString(), disabled_);
    auto* editorLayout = new QVBoxLayout(editor_);
    editorLayout->addLayout(form);
    editorLayout->addWidget(nextRun_);
    editorLayout->addStretch(1);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(save_);
    editorLayout->addLayout(saveRow);

    // The editor takes all extra width. 240/600 are only the starting proportions.
    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(editor_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 600});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    connect(list_, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
    connect(add_, &QPushButton::clicked, this, &ScheduleView::addSchedule);
    connect(remove_, &QPushButton::clicked, this, &ScheduleView::removeSchedule);
    connect(save_, &QPushButton::clicked, this, &ScheduleView::saveSchedule);
    // takeItem(-1) returns null and deleting null does nothing, although the button is disabled
    // while no row is current. The menu is rebuilt so the removed action can be chosen again.
    connect(removeAction_, &QPushButton::clicked, this, [this] {
        delete actions_->takeItem(actions_->currentRow());
        fillActionMenu();
    });
    connect(actions_, &QListWidget::currentRowChanged, this,
            [this](int row) { removeAction_->setEnabled(row >= 0); });
    // This also fires during showSchedule's setCurrentIndex. updateNextRun returns early there
    // because filling_ is set.
    connect(interval_, &QComboBox::currentIndexChanged, this, [this] {
        // A schedule at login has no time.
        start_->setVisible(interval_->currentData().toDouble() >= 1);
        updateNextRun();
    });
    connect(start_, &QDateTimeEdit::dateTimeChanged, this, [this] { updateNextRun(); });
    connect(disabled_, &QCheckBox::toggled, this, [this] { updateNextRun(); });
    // Both stay disabled until selectionChanged sees a current item.
    editor_->setEnabled(false);
    remove_->setEnabled(false);
}

ScheduleView::~ScheduleView() = default;

void ScheduleView::screenShown() {
    tab_->cleanupJobs();
    // The current title is kept so the same entry is selected after the reload. This works for an
    // untitled entry too, because reloadList re-adds those.
    reloadList(list_->currentItem() ? list_->currentItem()->text() : QString());
}

// Rebuilds the list from the store: saved schedules first, then the untitled entries it had
// before. The QSignalBlocker lasts to the end of the function, so neither clear, addItem nor
// setCurrentRow reaches selectionChanged; it is called once, explicitly, at the end.
void ScheduleView::reloadList(const QString& select) {
    // Unsaved entries stay in the list.
    std::vector<QString> untitled;
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->data(kIdentifierRole).toString() == kUntitledScheduleObject) {
            untitled.push_back(list_->item(row)->text());
        }
    }
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const auto& schedule : DAScheduleManager(store_).allSchedules()) {
        auto* item =
            new QListWidgetItem(QIcon::fromTheme(QStringLiteral("appointment-new"), Icons::named("Computer")),
                                qs(schedule.name()));
        item->setData(kIdentifierRole, QString::fromLatin1(kScheduleObject));
        list_->addItem(item);
    }
    for (const auto& title : untitled) {
        auto* item = new QListWidgetItem(
            QIcon::fromTheme(QStringLiteral("appointment-new"), Icons::named("Computer")), title);
        item->setData(kIdentifierRole, QString::fromLatin1(kUntitledScheduleObject));
        list_->addItem(item);
    }
    // With rows "A", "B", "Untitled Schedule" and select "B", chosen becomes 1. An unmatched title
    // keeps row 0, and an empty list gives -1. If titles repeat, the last match wins.
    int chosen = list_->count() > 0 ? 0 : -1;
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->text() == select) {
            chosen = row;
        }
    }
    list_->setCurrentRow(chosen);
    selectionChanged();
}

void ScheduleView::selectionChanged() {
    auto* item = list_->currentItem();
    remove_->setEnabled(item != nullptr);
    editor_->setEnabled(item != nullptr);
    if (item == nullptr) {
        selectedName_.clear();
        return;
    }
    // An untitled entry leaves selectedName_ empty, which tells saveSchedule to create a schedule
    // rather than replace one.
    const bool untitled = item->data(kIdentifierRole).toString() == kUntitledScheduleObject;
    selectedName_ = untitled ? std::string() : item->text().toStdString();
    showSchedule(untitled ? std::string() : selectedName_);
}

// Precondition: a current item exists whenever no stored schedule is found, because its text
// becomes the name. A missing or unknown schedule shows defaults: the item's title, now, Daily,
// and enabled.
void ScheduleView::showSchedule(const std::string& name) {
    filling_ = true;
    const auto schedule = name.empty() ? std::nullopt : DAScheduleManager(store_).scheduleWithName(name);
    name_->setText(schedule ? qs(schedule->name()) : list_->currentItem()->text());
    actions_->clear();
    if (schedule) {
        for (const auto& flag : schedule->actions()) {
            addActionChosen(flag);
        }
    }
    const auto start = schedule ? schedule->startDate() : cookies::Date::now();
    start_->setDateTime(timeOf(start));
    const double interval = schedule ? schedule->timeInterval() : DASchedule::kDaily;
    // An interval outside the pop-up falls back by size. For example, 0.5 picks At Login and 3600
    // picks Daily.
    int index = interval_->findData(interval);
    if (index < 0) {
        index = interval < 1 ? interval_->findData(DASchedule::kAtLogin)
                             : interval_->findData(DASchedule::kDaily);
    }
    interval_->setCurrentIndex(index);
    // Visibility is set here because currentIndexChanged does not fire when the index is
    // unchanged.
    start_->setVisible(interval >= 1);
    disabled_->setChecked(schedule && schedule->disabled());
    fillActionMenu();
    filling_ = false;
    // filling_ is already cleared, so this is the single next-run update for the whole fill.
    updateNextRun();
}

// Unknown flags are skipped. While filling_ is set, the menu is rebuilt only once, by
// showSchedule.
void ScheduleView::addActionChosen(const std::string& flag) {
    const auto* action = DAScheduleAction::actionWithFlag(flag);
    if (action == nullptr) {
        return;
    }
    auto* item = new QListWidgetItem(actionIcon(*action), ts(action->name));
    item->setToolTip(ts(action->description));
    item->setData(kFlagRole, qs(action->flag));
    actions_->addItem(item);
    if (!filling_) {
        fillActionMenu();
    }
}

// Offers only the actions that DAScheduleAction::availableActions returns for the flags already
// listed. Each menu entry captures its flag by value, so clearing the menu later leaves no
// dangling reference. The button is disabled once nothing is left to add.
void ScheduleView::fillActionMenu() {
    std::vector<std::string> chosen;
    for (int row = 0; row < actions_->count(); ++row) {
        chosen.push_back(actions_->item(row)->data(kFlagRole).toString().toStdString());
    }
    auto* menu = addAction_->menu();
    menu->clear();
    for (const auto& action : DAScheduleAction::availableActions(chosen)) {
        auto* item = menu->addAction(actionIcon(action), ts(action.name));
        item->setToolTip(ts(action.description));
        const auto flag = action.flag;
        connect(item, &QAction::triggered, this, [this, flag] { addActionChosen(flag); });
    }
    addAction_->setEnabled(!menu->isEmpty());
    removeAction_->setEnabled(actions_->currentRow() >= 0);
}

// Builds a throwaway DASchedule from the editor fields. The last run date is looked up by
// selectedName_, not by the edited name, so typing a new name keeps the stored history. The text
// goes into the tooltip too, since the wrapped label may cut it.
void ScheduleView::updateNextRun() {
    if (filling_) {
        return;
    }
    DASchedule schedule(name_->text().toStdString());
    schedule.setStartDate(dateOf(start_->dateTime()));
    schedule.setTimeInterval(interval_->currentData().toDouble());
    schedule.setDisabled(disabled_->isChecked());
    if (!selectedName_.empty()) {
        if (const auto stored = DAScheduleManager(store_).scheduleWithName(selectedName_)) {
            schedule.setLastRunDate(stored->lastRunDate());
        }
    }
    const auto text = qs(DAScheduleTab::executionText(schedule, cookies::Date::now()));
    nextRun_->setText(text);
    nextRun_->setToolTip(text);
}

void ScheduleView::addSchedule() {
    // Without the helper tool no schedule can be added. The user is asked first; answering Cancel
    // (index 1) or declining adds nothing.
    if (helper_->helperToolInstalled()) {
        addUntitled();
        return;
    }
    UserInterface::Question question;
    question.message = quillmoor::tr(
        "Quillmoor needs to install a helper tool in order to run your cookie cleaning schedules.");
    question.informativeText = quillmoor::tr("You will be asked to authenticate in the next step.");
    question.buttons = {quillmoor::tr("Install"), quillmoor::tr("Cancel")};
    question.cancelIndex = 1;
    if (ui_.ask(question).button == 0) {
        // installTool runs 500 ms later from the event loop, after ask has returned. The untitled
        // entry appears only if the install succeeds.
        QTimer::singleShot(500, this, [this] {
            if (helper_->installTool(false)) {
                addUntitled();
            }
        });
    }
}

// At most one untitled entry exists: an existing one is selected instead of adding another.
// setCurrentItem goes through selectionChanged, which puts "Untitled Schedule" in the name field;
// selectAll then lets typing replace it.
void ScheduleView::addUntitled() {
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->data(kIdentifierRole).toString() == kUntitledScheduleObject) {
            list_->setCurrentRow(row);
            return;
        }
    }
    auto* item =
        new QListWidgetItem(QIcon::fromTheme(QStringLiteral("appointment-new"), Icons::named("Computer")),
                            ts("Untitled Schedule"));
    item->setData(kIdentifierRole, QString::fromLatin1(kUntitledScheduleObject));
    list_->addItem(item);
    list_->setCurrentItem(item);
    name_->setFocus();
    name_->selectAll();
}

void ScheduleView::removeSchedule() {
    auto* item = list_->currentItem();
    // The checks short-circuit, so the confirmation is only asked once nothing else blocks the
    // removal.
    if (item == nullptr || working_ || WindowTasks::shared() == nullptr || !tab_->confirmRemoval()) {
        return;
    }
    const auto schedule = item->data(kIdentifierRole).toString() == kUntitledScheduleObject
                              ? std::nullopt
                              : DAScheduleManager(store_).scheduleWithName(item->text().toStdString());
    // Also covers a titled entry whose schedule is no longer in the store.
    if (!schedule) {
        // An untitled entry was never saved: it only leaves the list.
        delete list_->takeItem(list_->row(item));
        selectionChanged();
        return;
    }
    // The job leaves the user's scheduler off the window's thread; the entry
    // leaves the list once the schedule is gone.
    remove_->setEnabled(false);
    working_ = true;
    const QString title = item->text();
    // The worker gets a copy of the schedule. The callback finds the entry again by title and kind
    // instead of keeping the item pointer, because a reload while the job runs deletes and
    // recreates items.
    WindowTasks::shared()->run(
        this,
        [tab = tab_.get(), schedule](const WindowTasks::Task&) { return tab->removeSchedule(*schedule); },
        [this, title](bool removed) {
            working_ = false;
            if (removed) {
                for (int row = 0; row < list_->count(); ++row) {
                    if (list_->item(row)->text() == title &&
                        list_->item(row)->data(kIdentifierRole).toString() == kScheduleObject) {
                        delete list_->takeItem(row);
                        break;
                    }
                }
            }
            // Runs on failure too, so remove_, which was disabled above, comes back for the
            // current item.
            selectionChanged();
        });
}

void ScheduleView::saveSchedule() {
    DAScheduleTab::Editor editor;
    editor.selectedName = selectedName_;
    // The name is trimmed, so " Night " is saved as "Night".
    editor.name = name_->text().trimmed().toStdString();
    for (int row = 0; row < actions_->count(); ++row) {
        editor.actions.push_back(actions_->item(row)->data(kFlagRole).toString().toStdString());
    }
    editor.startDate = dateOf(start_->dateTime());
    editor.timeInterval = interval_->currentData().toDouble();
    editor.disabled = disabled_->isChecked();
    auto* tasks = WindowTasks::shared();
    if (working_ || tasks == nullptr) {
        return;
    }
    // The job is written to the user's scheduler (systemctl) off the
    // window's thread; the list shows the schedule when it is saved.
    working_ = true;
    save_->setEnabled(false);
    // This is true for any edit of a stored schedule. Whether the name really changed is checked
    // against the saved result.
    const bool renamed = !selectedName_.empty();
    const auto oldName = selectedName_;
    tasks->run(
        this,
        [tab = tab_.get(), editor, renamed, oldName](const WindowTasks::Task&) {
            auto saved = tab->saveSchedule(editor);
            if (saved && renamed && oldName != saved->name()) {
                // The old name's job goes at once, as the next clean-up would.
                tab->cleanupJobs();
            }
            return saved;
        },
        [this](std::optional<DASchedule> saved) {
            working_ = false;
            save_->setEnabled(true);
            // nullopt means nothing was saved, and the editor keeps what was entered.
            if (!saved) {
                return;
            }
            // The untitled entry becomes the saved schedule.
            if (auto* item = list_->currentItem();
                item != nullptr && item->data(kIdentifierRole).toString() == kUntitledScheduleObject) {
                // The untitled entry is dropped first. reloadList keeps untitled entries, so
                // without this the schedule would appear twice.
                delete list_->takeItem(list_->row(item));
            }
            reloadList(qs(saved->name()));
        });
}

} // namespace quillmoor::gui
