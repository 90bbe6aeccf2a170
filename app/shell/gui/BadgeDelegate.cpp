/*
 * Paints source-list rows that carry a positive badge count. The row's usual content is drawn in a
 * narrowed rect, and the count goes in a pill at the right edge, coloured from the palette so that
 * it inverts on selected rows. Rows with no badge are painted as the base delegate paints them.
 */
#include "BadgeDelegate.h"

#include "SourceListModel.h"

#include <QApplication>
#include <QPainter>

namespace quillmoor::gui {

void BadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto badge = index.data(SourceListModel::BadgeRole).toLongLong();
    if (badge <= 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = QString::number(badge);
    const QFontMetrics metrics(option.font);
    // The pill is the text's width plus one line height of padding, and one line height plus 2
    // tall. For "12" with a 14 px advance and a 16 px line, it is 30 by 18.
    const int width = metrics.horizontalAdvance(text) + metrics.height();
    const int height = metrics.height() + 2;
    QStyleOptionViewItem rest = option;
    // The content stops width + 8 from the right and the pill starts width + 4 from it, leaving 4
    // px between them and 4 px to the edge.
    rest.rect.setRight(option.rect.right() - width - 8);
    QStyledItemDelegate::paint(painter, rest, index);

    const QRect box(option.rect.right() - width - 4, option.rect.center().y() - height / 2, width, height);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? palette.highlightedText() : palette.mid());
    painter->drawRoundedRect(box, height / 2.0, height / 2.0);
    painter->setPen(selected ? palette.highlight().color() : palette.base().color());
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->drawText(box, Qt::AlignCenter, text);
    painter->restore();
}

QSize BadgeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least 8 px taller than a line of text, so the pill of height + 2 fits. A 16 px
    // font gives 24 px rows.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

} // namespace quillmoor::gui
