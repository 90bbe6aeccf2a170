#include "QtUserInterface.h"

#include "Bundle.h"
#include "DATranslation.h"
#include "DesktopNotifier.h"
#include "SoundTheme.h"
#include "StatusIcon.h"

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

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QMessageBox::Icon iconFor(UserInterface::Style style) {
    switch (style) {
    case UserInterface::Style::Critical:
        return QMessageBox::Critical;
    case UserInterface::Style::Warning:
        return QMessageBox::Warning;
    case UserInterface::Style::Informational:
        break;
    }
    return QMessageBox::Information;
}

// Opens the help page shipped with the program, if there is one.
void openHelp(const std::string& page) {
    const auto path = cookies::Bundle::mainBundle().pathForResource("Help/" + page, "");
    if (path && QFileInfo::exists(QString::fromStdString(path->string()))) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path->string())));
    }
}

} // namespace

QtUserInterface::QtUserInterface(DesktopNotifier& notifier) : notifier_(notifier), timer_(new QTimer(this)) {
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &QtUserInterface::showProgress);
    timer_->start();
}

QtUserInterface::~QtUserInterface() {
    delete dialog_;
}

void QtUserInterface::runOnWindowThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

UserInterface::Answer QtUserInterface::askOnWindowThread(QWidget* window, const Question& question) {
    QMessageBox box(window);
    // A question about the window's content is modal to that window only.
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box.setIcon(iconFor(question.style));
    box.setWindowTitle(QStringLiteral("Quillmoor"));
    box.setText(qs(question.message));
    box.setInformativeText(qs(question.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        const auto role = i == 0                      ? QMessageBox::AcceptRole
                          : i == question.cancelIndex ? QMessageBox::RejectRole
                                                      : QMessageBox::ActionRole;
        buttons.push_back(box.addButton(qs(question.buttons[i]), role));
    }
    if (!buttons.empty()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        box.setEscapeButton(buttons[std::min(question.cancelIndex, buttons.size() - 1)]);
    }
    QCheckBox* suppress = nullptr;
    if (question.showsSuppressionButton) {
        suppress = new QCheckBox(qs(question.suppressionButtonTitle));
        box.setCheckBox(suppress);
    }
    QAbstractButton* help = nullptr;
    if (!question.helpPage.empty()) {
        help = box.addButton(QMessageBox::Help);
    }
    for (;;) {
        box.exec();
        if (help != nullptr && box.clickedButton() == help) {
            openHelp(question.helpPage);
            continue;
        }
        break;
    }
    Answer answer;
    answer.button = question.cancelIndex;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            answer.button = i;
        }
    }
    answer.suppress = suppress != nullptr && suppress->isChecked();
    return answer;
}

UserInterface::Answer QtUserInterface::ask(const Question& question) {
    Answer answer;
    runOnWindowThread([&] { answer = askOnWindowThread(window_, question); });
    return answer;
}

void QtUserInterface::showMessage(const std::string& message, const std::string& informativeText,
                                  Style style) {
    Question question;
    question.message = message;
    question.informativeText = informativeText;
    question.style = style;
    question.buttons = {quillmoor::tr("OK")};
    ask(question);
}

void QtUserInterface::notify(const std::string& title, const std::string& message) {
    runOnWindowThread([&] { notifier_.notify(qs(title), qs(message)); });
}

void QtUserInterface::progressStart(const std::string& status, double maximum) {
    std::lock_guard lock(mutex_);
    progress_ = {true, true, status, maximum, 0};
}

void QtUserInterface::progressAdvance(double amount) {
    std::lock_guard lock(mutex_);
    progress_.value += amount;
    progress_.changed = true;
}

void QtUserInterface::progressSet(double fraction) {
    std::lock_guard lock(mutex_);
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
        if (!progress_.changed) {
            return;
        }
        progress_.changed = false;
        progress = progress_;
    }
    if (statusHandler_) {
        statusHandler_(qs(progress.status));
    }
    if (!progress.active) {
        if (dialog_) {
            dialog_->hide();
            dialog_->deleteLater();
        }
        return;
    }
    if (!dialog_) {
        dialog_ = new QProgressDialog(window_);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumWidth(420);
        dialog_->setAccessibleName(QStringLiteral("Progress"));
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
    runOnWindowThread([&] {
        if (statusIcon_ != nullptr) {
            statusIcon_->setCount(count);
        }
    });
}

void QtUserInterface::playSound(const std::string& name) {
    SoundTheme::play(name);
}

} // namespace quillmoor::gui
