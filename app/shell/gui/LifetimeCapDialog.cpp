/*
 * Asks for the longest cookie lifetime in days and whether only tracking cookies count, and shows
 * how many cookies the counter callback says would be shortened. Each change of the inputs
 * recounts, on a WindowTasks worker when one is shared. Limit stays off until a count above zero
 * arrives for the current inputs, and a generation number lets only the newest count reach the
 * label.
 */
#include "LifetimeCapDialog.h"

#include "Texts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {
// Browsers themselves keep no cookie longer.
constexpr int kLongestLimit = 400;
} // namespace

LifetimeCapDialog::LifetimeCapDialog(int days, Counter counter, QWidget* parent)
    : QDialog(parent), counter_(std::move(counter)), days_(new QSpinBox), trackingOnly_(new QCheckBox),
      count_(new QLabel), limit_(nullptr), delay_(new QTimer(this)) {
    setWindowTitle(ts("Limit Cookie Lifetimes"));
    auto* explanation = new QLabel(
        ts("Cookies that would live longer are shortened to this many days from now. Session cookies and the "
           "cookies of keeplisted domains stay as they are, so logins keep working."));
    explanation->setWordWrap(true);
    days_->setRange(1, kLongestLimit);
    // A value outside the range is clamped, so 0 days opens as 1 and 1000 as 400.
    days_->setValue(std::clamp(days, 1, kLongestLimit));
    days_->setSuffix(ts(" days"));
    trackingOnly_->setText(ts("Only tracking cookies"));
    count_->setWordWrap(true);
    count_->setText(ts("Counting the cookies ..."));

    auto* form = new QFormLayout;
    form->addRow(ts("Longest lifetime:"), days_);
    form->addRow(QString(), trackingOnly_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    translateStandardButtons(*buttons);
    limit_ = buttons->addButton(ts("Limit"), QDialogButtonBox::AcceptRole);
    limit_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(form);
    layout->addWidget(count_);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // Typing a number recounts once the typing pauses.
    delay_->setSingleShot(true);
    delay_->setInterval(250);
    connect(delay_, &QTimer::timeout, this, &LifetimeCapDialog::recount);
    // The old count stops applying at once; each change restarts the timer, so the recount waits
    // for a 250 ms pause.
    connect(days_, &QSpinBox::valueChanged, this, [this] {
        counted_ = false;
        limit_->setEnabled(false);
        delay_->start();
    });
    // A toggle is a single change, so it recounts without delay.
    connect(trackingOnly_, &QCheckBox::toggled, this, &LifetimeCapDialog::recount);
    recount();
}

int LifetimeCapDialog::days() const {
    return days_->value();
}

bool LifetimeCapDialog::trackingOnly() const {
    return trackingOnly_->isChecked();
}

void LifetimeCapDialog::recount() {
    counted_ = false;
    limit_->setEnabled(false);
    // Each recount takes a new generation, such as 4; a count from generation 3 that arrives later
    // is dropped by the check below.
    const int generation = ++generation_;
    auto* tasks = WindowTasks::shared();
    if (tasks == nullptr) {
        showCount(counter_(days(), trackingOnly()));
        return;
    }
    tasks->run(
        this,
        [counter = counter_, days = days(), trackingOnly = trackingOnly()](const WindowTasks::Task&) {
            return counter(days, trackingOnly);
        },
        [this, generation](std::size_t count) {
            if (generation == generation_) {
                showCount(count);
            }
        });
}

void LifetimeCapDialog::showCount(std::size_t count) {
    counted_ = true;
    // Limit is offered only when at least one cookie would change.
    limit_->setEnabled(count > 0);
    count_->setText(count == 0 ? ts("No cookie lives longer: nothing would change.")
                               : tsf("{} cookies would be shortened.", count));
}

} // namespace quillmoor::gui
