#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class QWidget;

namespace qmtest {

// Answers the message boxes and dialogs a test's actions open, as a user
// would: it looks for a visible one every few milliseconds, records its text
// and clicks the button it is told to (or lets a handler fill a dialog in).
class DialogAnswerer : public QObject {
  public:
    DialogAnswerer();
    ~DialogAnswerer() override;

    // The button text to click in message boxes; empty clicks the first button.
    QString button;
    // Called with any other dialog (not a message box) that opens.
    std::function<void(QWidget*)> dialogHandler;
    // The texts of the message boxes answered, in order.
    QStringList messages;
    // For each of them, whether every label showed its text as plain text.
    QList<bool> plainTexts;

  private:
    void answer();

    QTimer* timer_;
};

} // namespace qmtest
