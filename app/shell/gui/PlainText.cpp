#include "PlainText.h"

#include <QLabel>

namespace quillmoor::gui {

QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel;
    showPlain(*label);
    label->setText(text);
    return label;
}

void showPlain(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setOpenExternalLinks(false);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    // The paragraph makes Qt read it as rich text; pre-wrap keeps line breaks
    // and runs of spaces while long lines still wrap.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace quillmoor::gui
