#pragma once

#include "DATranslation.h"

#include <QString>

#include <string>
#include <utility>

namespace quillmoor::gui {

// The window's texts come from the program's translation table, as every
// other text of the program does; Qt's own translation is not used.
inline QString ts(const std::string& text) {
    return QString::fromStdString(quillmoor::tr(text));
}

// The translated text with its "{}" placeholders filled.
template <typename... Args> QString tsf(const std::string& text, Args&&... args) {
    return QString::fromStdString(quillmoor::trf(text, std::forward<Args>(args)...));
}

} // namespace quillmoor::gui
