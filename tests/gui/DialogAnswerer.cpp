/*
 * Polls the application's top-level widgets every 20 ms and answers at most one window per tick. A
 * visible message box comes first: its text goes into messages, with any informative text after a
 * newline, whether its labels are plain goes into plainTexts, and one button is clicked. Otherwise
 * the first visible QDialog that is neither a message box nor a progress dialog goes to
 * dialogHandler, if one is set.
 */
#include "DialogAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

namespace qmtest {

// Parented to the answerer, so the timer is deleted with it; polling begins as soon as the object
// exists.
DialogAnswerer::DialogAnswerer() : timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &DialogAnswerer::answer);
    timer_->start(20);
}

DialogAnswerer::~DialogAnswerer() = default;

void DialogAnswerer::answer() {
    // Message boxes first: one may sit above a dialog (a question asked from
    // within it), and the dialog's handler would otherwise be called instead.
    const auto windows = QApplication::topLevelWidgets();
    for (auto* widget : windows) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        messages << (box->informativeText().isEmpty() ? box->text()
                                                      : box->text() + "\n" + box->informativeText());
        bool plain = true;
        // Stays true only while every label with non-empty text uses Qt::PlainText.
        for (const auto* label : box->findChildren<QLabel*>()) {
            plain = plain && (label->text().isEmpty() || label->textFormat() == Qt::PlainText);
        }
        plainTexts << plain;
        QAbstractButton* chosen = nullptr;
        for (auto* candidate : box->buttons()) {
            if (box->buttonRole(candidate) == QMessageBox::HelpRole) {
                continue;
            }
            // With button empty, the first non-help button wins; otherwise the last non-help
            // button whose text equals button.
            if (button.isEmpty() ? chosen == nullptr : candidate->text() == button) {
                chosen = candidate;
            }
        }
        // With no match, falls back to the box's first button, which is not filtered for the help
        // role.
        if (chosen == nullptr && !box->buttons().isEmpty()) {
            chosen = box->buttons().front();
        }
        if (chosen != nullptr) {
            chosen->click();
        }
        return;
    }
    for (auto* widget : windows) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && qobject_cast<QMessageBox*>(widget) == nullptr &&
            qobject_cast<QProgressDialog*>(widget) == nullptr && dialogHandler) {
            dialogHandler(dialog);
            return;
        }
    }
}

} // namespace qmtest
