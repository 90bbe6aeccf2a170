#include "MessageBoxes.h"

#include <QLabel>
#include <QMessageBox>

namespace quillmoor::gui {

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

void showTextsPlain(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, which Qt makes only once
    // that text is set.
    for (auto* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse &
                                       ~Qt::LinksAccessibleByKeyboard);
    }
}

} // namespace quillmoor::gui
