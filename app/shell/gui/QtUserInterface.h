#pragma once

#include "ModalAlert.h"
#include "UserInterface.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>
#include <string>

class QProgressDialog;
class QTimer;
class QWidget;

namespace quillmoor::gui {

class DesktopNotifier;
class StatusIcon;

// The window's way of reaching the user: questions as message boxes (modal
// to the main window, like a sheet, with the "do not ask again" box and a
// help button), long work as a progress sheet with Cancel, notifications
// through the desktop, the count on the tray icon, the desktop's sounds.
// Calls may come from worker threads: a worker's question waits on the
// worker for the answer while the window thread shows the box; the count and
// notifications are posted to the window thread; progress is gathered and
// shown by a timer. The window thread never waits for a worker.
class QtUserInterface : public QObject, public UserInterface {
  public:
    explicit QtUserInterface(DesktopNotifier& notifier);
    ~QtUserInterface() override;

    // The window sheets belong to; none gives free-standing dialogs.
    void setWindow(QWidget* window) { window_ = window; }
    void setStatusIcon(StatusIcon* icon) { statusIcon_ = icon; }
    // Called when the user cancels the progress sheet.
    void setCancelHandler(std::function<void()> handler) { cancel_ = std::move(handler); }
    // Shows the status texts of long work (the window's status line).
    void setStatusHandler(std::function<void(const QString&)> handler) {
        statusHandler_ = std::move(handler);
    }

    Answer ask(const Question& question) override;
    void showMessage(const std::string& message, const std::string& informativeText, Style style) override;
    void notify(const std::string& title, const std::string& message) override;
    void progressStart(const std::string& status, double maximum) override;
    void progressAdvance(double amount) override;
    void progressSet(double fraction) override;
    void progressFinish() override;
    void setStatus(const std::string& status) override;
    void setBadgeCount(long count) override;
    void playSound(const std::string& name) override;

    // The message box last shown (tests look at it while it is open).
    static Answer askOnWindowThread(QWidget* window, const Question& question);

    // Shows an alert the library raises (an invalid plug-in, a store that
    // could not be read), on the window thread: a notice with one button is
    // shown without a loop of its own and answers at once; a question waits
    // for its answer.
    std::size_t presentAlert(const cookies::ModalAlert& alert);

  private:
    // The progress state that worker threads write and the timer shows.
    struct Progress {
        bool active = false;
        bool changed = false;
        std::string status;
        double maximum = 0;
        double value = 0;
    };
    struct QuestionBox;
    void showProgress();
    // Shows the question as a message box and replies when it is answered.
    static void showQuestion(QWidget* window, const Question& question,
                             const std::function<void(Answer)>& reply);

    DesktopNotifier& notifier_;
    QPointer<QWidget> window_;
    StatusIcon* statusIcon_ = nullptr;
    std::function<void()> cancel_;
    std::function<void(const QString&)> statusHandler_;
    std::mutex mutex_;
    Progress progress_;
    QTimer* timer_ = nullptr;
    QPointer<QProgressDialog> dialog_;
};

} // namespace quillmoor::gui
