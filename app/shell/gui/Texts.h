#pragma once

#include "DATranslation.h"

#include <QDialogButtonBox>
#include <QPushButton>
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

// Standard buttons take their texts from the same table (Qt would show its
// own English ones).
inline void translateStandardButtons(QDialogButtonBox& buttons) {
    if (auto* ok = buttons.button(QDialogButtonBox::Ok)) {
        ok->setText(ts("OK"));
    }
    if (auto* cancel = buttons.button(QDialogButtonBox::Cancel)) {
        cancel->setText(ts("Cancel"));
    }
}

} // namespace quillmoor::gui
