#pragma once

#include <QStyledItemDelegate>

namespace quillmoor::gui {

// Draws a source-list node with its badge (a count in a rounded box at the
// right) when the badge is above 0.
class BadgeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace quillmoor::gui
