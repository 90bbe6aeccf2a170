#pragma once

#include <string>
#include <string_view>

namespace cookies {

// Text from outside (cookie values, names read from files, a web service's
// answer) made safe to print on a terminal, where control characters could
// move the cursor, retitle the window, rewrite what was printed before or
// hide text.
namespace TerminalText {

// C0 control characters and DEL become their visible Unicode pictures (ESC
// is "␛", BEL "␇"), so the reader still sees that they are there; C1 control
// characters and bytes that are no UTF-8 (a lone 0x9B starts a control
// sequence on some terminals) become U+FFFD. Line breaks stay when
// `keepLineBreaks` is set. Bidirectional controls (U+202A–202E,
// U+2066–2069, U+200E/200F, U+061C) and zero-width characters
// (U+200B–200D, U+FEFF) are written as their code ("<U+202E>"): they would
// reorder the line or hide a difference. Other text is kept as it is.
std::string printable(std::string_view text, bool keepLineBreaks = false);

} // namespace TerminalText
} // namespace cookies
