/*
 * Builds the maintenance screen: four task rows (check box, explanation, size label), an
 * indeterminate busy bar, a summary line, and Refresh and Run Tasks buttons. Toggling a row hands
 * the task to a workflow that the factory makes on first use; if the workflow refuses a newly
 * checked task, the box goes back off. refresh measures sizes through WindowTasks with a fresh
 * workflow per measurement, and shows them when it finishes; a request made meanwhile is queued in
 * measureAgain_. runTasks sends the checked tasks to the shared workflow through WindowTasks and
 * measures again after. The running_ and measuring_ flags decide which controls updateButtons
 * leaves enabled.
 */
#include "MaintainView.h"

#include "DAMaintainTab.h"
#include "DAScreenController.h"
#include "DATranslation.h"
#include "WindowTasks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {

// fromStdString reads the bytes as UTF-8; every translated string shown here passes through it.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Untranslated English; tr is applied only when the rows are built.
struct TaskText {
    const char* title;
    const char* detail;
};

// Titles and explanations of tasks 1 to 4.
constexpr std::array<TaskText, 4> kTasks = {{
    {"Web Browser Caches", "Pages, images and scripts your web browsers keep to load sites faster."},
    {"HTML Local & Global Storage",
     "Data web sites and browser extensions store on your computer beyond cookies."},
    {"Browsing Histories", "The lists of sites your web browsers have visited."},
    {"Downloaded Files", "Files in your downloads folder."},
}};

// The screen's menu items: Clean runs the tasks.
class MaintainScreenController : public DAScreenController {
  public:
    // perform does not tell these two names apart: either one runs the tasks.
    std::set<std::string> actions() const override { return {"clean:", "maintain:"}; }
    // Only Clean gets a new label; nullopt leaves every other item's label as it is.
    std::optional<std::string> replacementLabelForMenuItem(const std::string& action) const override {
        if (action == "clean:") {
            return quillmoor::tr("Run Tasks");
        }
        return std::nullopt;
    }
};

} // namespace

// The widgets made here have no parent yet; the layouts built below reparent them to this view,
// which then owns them.
MaintainView::MaintainView(TabFactory factory, QWidget* parent)
    : QWidget(parent), factory_(std::move(factory)),
      controller_(std::make_unique<MaintainScreenController>()), summary_(new QLabel),
      busy_(new QProgressBar), run_(new QPushButton(qs(quillmoor::tr("Run Tasks")))),
      refresh_(new QPushButton(qs(quillmoor::tr("Refresh")))) {
    setAccessibleName(qs(quillmoor::tr("Maintain")));
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    // Task numbers run 1 to 4, and kTasks and rows_ are indexed by task - 1, so task 3 reads
    // kTasks[2] and rows_[2]. The lambda keeps the 1-based number for taskToggled.
    for (unsigned long task = 1; task <= 4; ++task) {
        const auto& text = kTasks.at(task - 1);
        auto& row = rows_.at(task - 1);
        // "&" would mark a shortcut letter in a check box's text.
        row.box =
            new QCheckBox(qs(quillmoor::tr(text.title)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The accessible name takes the unescaped title, since only the box's own text reads "&"
        // as a shortcut mark.
        row.box->setAccessibleName(qs(quillmoor::tr(text.title)));
        auto* detail = new QLabel(qs(quillmoor::tr(text.detail)));
        detail->setWordWrap(true);
        detail->setForegroundRole(QPalette::PlaceholderText);
        // Placeholder until the first measurement reaches showSizes.
        row.size = new QLabel(QStringLiteral("…"));
        row.size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.size->setMinimumWidth(90);
        row.size->setAccessibleName(qs(quillmoor::trf("Size of {}", quillmoor::tr(text.title))));
        auto* label = new QVBoxLayout;
        label->setSpacing(2);
        label->addWidget(row.box);
        label->addWidget(detail);
        // The text spans columns 0 and 1, and column 1 takes the stretch, so the size label in
        // column 2 stays at the right edge.
        grid->addLayout(label, static_cast<int>(task - 1), 0, 1, 2);
        grid->addWidget(row.size, static_cast<int>(task - 1), 2);
        connect(row.box, &QCheckBox::toggled, this,
                [this, task](bool checked) { taskToggled(task, checked); });
    }
    // This runs after the connect, so it goes through taskToggled: the workflow is made and asked
    // for task 1, and the box goes back off if it refuses.
    rows_[0].box->setChecked(true);

    summary_->setWordWrap(true);
    // A 0 to 0 range makes the bar an indeterminate busy indicator.
    busy_->setRange(0, 0);
    busy_->setMaximumHeight(6);
    busy_->setTextVisible(false);
    busy_->setAccessibleName(qs(quillmoor::tr("Measuring")));
    busy_->hide();
    run_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, &MaintainView::runTasks);
    connect(refresh_, &QPushButton::clicked, this, &MaintainView::refresh);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh_);
    buttons->addWidget(run_);

    auto* title = new QLabel(qs(quillmoor::tr("Browser Maintenance")));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addLayout(grid);
    layout->addSpacing(10);
    layout->addWidget(busy_);
    layout->addWidget(summary_);
    layout->addLayout(buttons);
    layout->addStretch();
}

MaintainView::~MaintainView() = default;

void MaintainView::refresh() {
    auto* tasks = WindowTasks::shared();
    // This is checked before the runner, so repeated requests during one measurement collapse into
    // a single later one.
    if (measuring_) {
        measureAgain_ = true;
        return;
    }
    if (tasks == nullptr) {
        return;
    }
    busy_->show();
    summary_->setText(qs(quillmoor::tr("Measuring ...")));
    measuring_ = true;
    tasks->run(
        this,
        [factory = factory_](const WindowTasks::Task&) {
            Sizes sizes;
            const auto measurement = factory()->reloadData();
            for (const auto& [task, bytes] : measurement.sizes) {
                // Sizes for task numbers outside 1 to 4 are dropped; tasks the measurement leaves
                // out stay 0.
                if (task >= 1 && task <= 4) {
                    sizes.bytes.at(task - 1) = bytes;
                }
            }
            // This is the measurement's own total, not the sum of the four rows.
            sizes.total = measurement.total;
            return sizes;
        },
        [this](Sizes sizes) {
            // measuring_ must be cleared before refresh is called again below, or that call would
            // only set measureAgain_ and return.
            measuring_ = false;
            busy_->hide();
            showSizes(sizes);
            updateButtons();
            if (measureAgain_) {
                measureAgain_ = false;
                refresh();
            }
        });
    // Disables Refresh for as long as the measurement runs.
    updateButtons();
}

void MaintainView::showSizes(const Sizes& sizes) {
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        rows_.at(index).size->setText(qs(DAMaintainTab::sizeText(sizes.bytes.at(index))));
    }
    summary_->setText(qs(DAMaintainTab::summaryLine(sizes.total)));
}

void MaintainView::taskToggled(unsigned long task, bool checked) {
    if (!tab_) {
        tab_ = factory_();
    }
    // The local-storage warning comes with every toggle; declining leaves it off.
    if (!tab_->toggleTask(task) && checked) {
        // Without the blocker, unchecking would emit toggled again and call toggleTask a second
        // time.
        const QSignalBlocker blocker(rows_.at(task - 1).box);
        rows_.at(task - 1).box->setChecked(false);
    }
    updateButtons();
}

void MaintainView::runTasks() {
    // The Refresh and Run buttons are disabled during a run, but perform can still call this from
    // a menu.
    if (running_) {
        return;
    }
    std::vector<unsigned long> tasks;
    for (unsigned long task = 1; task <= 4; ++task) {
        if (rows_.at(task - 1).box->isChecked()) {
            tasks.push_back(task);
        }
    }
    if (!tab_) {
        tab_ = factory_();
    }
    auto* windowTasks = WindowTasks::shared();
    if (windowTasks == nullptr) {
        return;
    }
    // This is set only after the runner check, so without a runner the screen stays usable.
    running_ = true;
    updateButtons();
    // The workflow asks and waits on a worker; the window goes on.
    windowTasks->run(
        this, [tab = tab_.get(), tasks](const WindowTasks::Task&) { return tab->maintain(tasks, true); },
        [this, tasks](bool ran) {
            running_ = false;
            updateButtons();
            // Example: tasks {1, 3} with ran false still measure again; an empty list with ran
            // false does not.
            if (ran || !tasks.empty()) {
                refresh();
            }
        });
}

void MaintainView::perform(const std::string& action) {
    // Any action the controller responds to runs the tasks, still guarded by running_.
    if (controller_->respondsToAction(action)) {
        runTasks();
    }
}

void MaintainView::updateButtons() {
    // Example: while only a measurement runs, Run stays enabled and Refresh is off; during a run,
    // the buttons and all boxes are off.
    run_->setEnabled(!running_);
    refresh_->setEnabled(!running_ && !measuring_);
    // The tasks are the running workflow's until it ends.
    for (auto& row : rows_) {
        row.box->setEnabled(!running_);
    }
}

} // namespace quillmoor::gui
