#pragma once

#include <QString>

class QLabel;

namespace quillmoor::gui {

// Text from outside the program (cookies, domains, rule and search names,
// browser and file names, server answers) is shown as it is: Qt guesses the
// format of a label's text and of a tool tip, and as rich text it would
// draw markup, follow links and load the images it names from disk.

// A label that shows its text as plain text.
QLabel* plainLabel(const QString& text = QString());

// Makes a label show its text as plain text.
void showPlain(QLabel& label);

// A tool tip that shows the text literally: escaped and marked as rich
// text, since Qt takes a tool tip for plain text only when nothing in it
// looks like markup. Empty stays empty (no tool tip).
QString plainToolTip(const QString& text);

} // namespace quillmoor::gui
