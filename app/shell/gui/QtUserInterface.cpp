/*
 * Implements UserInterface with Qt widgets for calls from any thread. Questions are QMessageBoxes
 * built by QuestionBox: on the window thread ask runs the box's own loop, while from a worker it
 * goes through WindowTasks::askWindowThread with showQuestion, which opens the box without a loop
 * and replies when it finishes. Progress calls only write a mutex-guarded Progress record; a 50 ms
 * timer on the window thread copies it into the status handler and a progress dialog.
 * Notifications and the badge count are posted as queued calls.
 */
#include "QtUserInterface.h"

#include "Bundle.h"
#include "DATranslation.h"
#include "DesktopNotifier.h"
#include "MessageBoxes.h"
#include "PlainText.h"
#include "SoundTheme.h"
#include "StatusIcon.h"
#include "WindowTasks.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Opens the help page shipped with the program, if there is one.
void openHelp(const std::string& page) {
    const auto path = cookies::Bundle::mainBundle().pathForResource("Help/" + page, "");
    // Nothing opens when the page is not in the bundle or its file is missing.
    if (path && QFileInfo::exists(QString::fromStdString(path->string()))) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path->string())));
    }
}

} // namespace

QtUserInterface::QtUserInterface(DesktopNotifier& notifier) : notifier_(notifier), timer_(new QTimer(this)) {
    // Workers never touch the dialog: the timer polls the shared progress every 50 ms, so many
    // updates between two ticks show as one.
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &QtUserInterface::showProgress);
    timer_->start();
}

QtUserInterface::~QtUserInterface() {
    // dialog_ is a QPointer, null once a deleteLater has run; deleting null does nothing.
    delete dialog_;
}

// A question's message box with its buttons, as built from the question.
struct QtUserInterface::QuestionBox {
    QMessageBox* box = nullptr;
    std::vector<QAbstractButton*> buttons;
    QCheckBox* suppress = nullptr;
    QAbstractButton* help = nullptr;

    QuestionBox(QWidget* window, const Question& question) : box(new QMessageBox(window)) {
        // A question about the window's content is modal to that window only.
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->setIcon(iconFor(question.style));
        box->setWindowTitle(QStringLiteral("Quillmoor"));
        box->setText(qs(question.message));
        box->setInformativeText(qs(question.informativeText));
        showTextsPlain(*box);
        for (std::size_t i = 0; i < question.buttons.size(); ++i) {
            // The first button accepts, the one at cancelIndex rejects, the rest are actions; a
            // cancelIndex of 0 still leaves the first as the accept button. E.g. Remove, Keep,
            // Cancel with cancelIndex 2 give Accept, Action, Reject.
            const auto role = i == 0                      ? QMessageBox::AcceptRole
                              : i == question.cancelIndex ? QMessageBox::RejectRole
                                                          : QMessageBox::ActionRole;
            buttons.push_back(box->addButton(qs(question.buttons[i]), role));
        }
        if (!buttons.empty()) {
            box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
            // An out-of-range cancelIndex is clamped to the last button, so Escape always has a
            // button.
            box->setEscapeButton(buttons[std::min(question.cancelIndex, buttons.size() - 1)]);
        }
        if (question.showsSuppressionButton) {
            suppress = new QCheckBox(qs(question.suppressionButtonTitle));
            box->setCheckBox(suppress);
        }
        if (!question.helpPage.empty()) {
            // The Help button is added after the answer buttons and is not in buttons, so a click
            // on it never counts as an answer.
            help = box->addButton(QMessageBox::Help);
        }
    }

    bool helpClicked() const { return help != nullptr && box->clickedButton() == help; }

    Answer answer(const Question& question) const {
        Answer answer;
        // When no answer button was clicked (the box was closed otherwise), the answer is the
        // cancel index.
        answer.button = question.cancelIndex;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box->clickedButton() == buttons[i]) {
                answer.button = i;
            }
        }
        answer.suppress = suppress != nullptr && suppress->isChecked();
        return answer;
    }
};

UserInterface::Answer QtUserInterface::askOnWindowThread(QWidget* window, const Question& question) {
    QuestionBox questionBox(window, question);
    // The box has no parent ownership here but this pointer; it is deleted when the function
    // returns, after its answer is read.
    std::unique_ptr<QMessageBox> owner(questionBox.box);
    for (;;) {
        // After Help the page is opened and the box shown again, so the user still has to pick an
        // answer.
        questionBox.box->exec();
        if (questionBox.helpClicked()) {
            openHelp(question.helpPage);
            continue;
        }
        break;
    }
    return questionBox.answer(question);
}

void QtUserInterface::showQuestion(QWidget* window, const Question& question,
                                   const std::function<void(Answer)>& reply) {
    // Shown without a loop of its own: the answer comes with the box's end.
    auto shown = std::make_shared<QuestionBox>(window, question);
    QObject::connect(shown->box, &QDialog::finished, shown->box, [shown, question, reply] {
        if (shown->helpClicked()) {
            openHelp(question.helpPage);
            // open, not exec: the box comes back without a nested loop, and finished fires again
            // for the next click.
            shown->box->open();
            return;
        }
        reply(shown->answer(question));
        shown->box->deleteLater();
    });
    // A box closed with the window (at the end) answers with its cancel choice.
    QObject::connect(shown->box, &QObject::destroyed, [reply, cancel = question.cancelIndex] {
        Answer answer;
        answer.button = cancel;
        reply(answer);
    });
    shown->box->open();
}

UserInterface::Answer QtUserInterface::ask(const Question& question) {
    // thread() is the thread this object lives in, taken here as the window thread.
    if (QThread::currentThread() == thread()) {
        return askOnWindowThread(window_, question);
    }
    // A worker waits for the answer; the window thread does not wait for it.
    Answer cancelled;
    // This answer, carrying the cancel index, is passed to askWindowThread together with the step
    // that shows the box.
    cancelled.button = question.cancelIndex;
    return WindowTasks::askWindowThread<Answer>(
        this, [this, question](std::function<void(Answer)> reply) { showQuestion(window_, question, reply); },
        cancelled);
}

std::size_t QtUserInterface::presentAlert(const cookies::ModalAlert& alert) {
    Question question;
    question.message = quillmoor::tr(alert.messageText);
    // Details, if any, follow the informative text after a blank line.
    question.informativeText =
        alert.informativeText + (alert.details ? "\n\n" + *alert.details : std::string());
    for (const auto& button : alert.buttons) {
        question.buttons.push_back(quillmoor::tr(button));
    }
    if (question.buttons.empty()) {
        question.buttons = {quillmoor::tr("OK")};
    }
    // The last button is the cancel choice; with only the added OK it is index 0.
    question.cancelIndex = question.buttons.size() - 1;
    question.style = alert.style == cookies::ModalAlert::Style::Critical  ? Style::Critical
                     : alert.style == cookies::ModalAlert::Style::Warning ? Style::Warning
                                                                          : Style::Informational;
    // A single button is only a notice: it is shown without waiting and 0 is returned at once.
    if (question.buttons.size() == 1) {
        showQuestion(window_, question, [](const Answer&) {});
        return 0;
    }
    // A real choice runs the box's modal loop on the calling thread and returns only once
    // answered.
    return askOnWindowThread(window_, question).button;
}

void QtUserInterface::showMessage(const std::string& message, const std::string& informativeText,
                                  Style style) {
    Question question;
    question.message = message;
    question.informativeText = informativeText;
    question.style = style;
    question.buttons = {quillmoor::tr("OK")};
    // Goes through ask, so a message from a worker is shown on the window thread while the worker
    // waits for OK.
    ask(question);
}

void QtUserInterface::notify(const std::string& title, const std::string& message) {
    // Sent from the window thread; the caller does not wait for it.
    QMetaObject::invokeMethod(
        this, [this, title = qs(title), message = qs(message)] { notifier_.notify(title, message); },
        Qt::QueuedConnection);
}

void QtUserInterface::progressStart(const std::string& status, double maximum) {
    std::lock_guard lock(mutex_);
    // Starting sets both active and changed, so the next tick shows the dialog at value 0.
    progress_ = {true, true, status, maximum, 0};
}

void QtUserInterface::progressAdvance(double amount) {
    std::lock_guard lock(mutex_);
    progress_.value += amount;
    progress_.changed = true;
}

void QtUserInterface::progressSet(double fraction) {
    std::lock_guard lock(mutex_);
    // A fraction becomes that share of the maximum; with no maximum the fraction itself is stored.
    progress_.value = fraction * (progress_.maximum > 0 ? progress_.maximum : 1.0);
    progress_.changed = true;
}

void QtUserInterface::progressFinish() {
    std::lock_guard lock(mutex_);
    progress_.active = false;
    progress_.changed = true;
}

void QtUserInterface::setStatus(const std::string& status) {
    std::lock_guard lock(mutex_);
    progress_.status = status;
    progress_.changed = true;
}

void QtUserInterface::showProgress() {
    Progress progress;
    {
        std::lock_guard lock(mutex_);
        // Nothing changed since the last tick, so the status and dialog are left alone.
        if (!progress_.changed) {
            return;
        }
        progress_.changed = false;
        // Copied under the lock and shown outside it, so workers are not held while widgets are
        // updated.
        progress = progress_;
    }
    if (statusHandler_) {
        statusHandler_(qs(progress.status));
    }
    if (!progress.active) {
        if (dialog_) {
            dialog_->hide();
            // Once deleted, the QPointer is null, so the next start makes a new dialog.
            dialog_->deleteLater();
        }
        return;
    }
    if (!dialog_) {
        dialog_ = new QProgressDialog(window_);
        dialog_->setWindowModality(Qt::WindowModal);
        // Shown at once, and neither closed nor reset when the value reaches the maximum: only
        // progressFinish ends it.
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumWidth(420);
        dialog_->setAccessibleName(QStringLiteral("Progress"));
        // The status names the domains and cookies being worked on.
        dialog_->setLabel(plainLabel());
        connect(dialog_, &QProgressDialog::canceled, this, [this] {
            if (cancel_) {
                cancel_();
            }
        });
    }
    // Progress is shown in thousandths: an unknown amount is a busy bar.
    dialog_->setMaximum(progress.maximum > 0 ? 1000 : 0);
    const double fraction = progress.maximum > 0 ? std::min(1.0, progress.value / progress.maximum) : 0;
    dialog_->setValue(static_cast<int>(fraction * 1000));
    dialog_->setLabelText(qs(progress.status));
    dialog_->show();
}

void QtUserInterface::setBadgeCount(long count) {
    // The loading thread sets the count too: it is shown a moment later,
    // never waited for.
    QMetaObject::invokeMethod(
        this,
        [this, count] {
            // A count that comes before the tray icon is set is dropped.
            if (statusIcon_ != nullptr) {
                statusIcon_->setCount(count);
            }
        },
        Qt::QueuedConnection);
}

void QtUserInterface::playSound(const std::string& name) {
    SoundTheme::play(name);
}

} // namespace quillmoor::gui
