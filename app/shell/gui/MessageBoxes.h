#pragma once

#include "UserInterface.h"

#include <QMessageBox>

namespace quillmoor::gui {

// The message box's icon for a message's style.
QMessageBox::Icon iconFor(UserInterface::Style style);

// Shows a message box's texts as plain text: they may hold file names, page
// text or cookie data, and a message box would otherwise draw anything that
// looks like markup and open its links.
void showTextsPlain(QMessageBox& box);

} // namespace quillmoor::gui
