#pragma once

class QMessageBox;

namespace quillmoor::gui {

// Shows a message box's texts as plain text: they may hold file names, page
// text or cookie data, and a message box would otherwise draw anything that
// looks like markup and open its links.
void showTextsPlain(QMessageBox& box);

} // namespace quillmoor::gui
