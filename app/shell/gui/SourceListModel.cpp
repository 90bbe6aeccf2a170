#include "SourceListModel.h"

#include "DASourcesTab.h"

#include <QFont>

namespace quillmoor::gui {

SourceListModel::SourceListModel(IconProvider icons, QObject* parent)
    : QAbstractItemModel(parent), icons_(std::move(icons)) {}

void SourceListModel::setRoot(const SourceListItem& root) {
    beginResetModel();
    root_ = root;
    places_.clear();
    index(root_);
    endResetModel();
}

void SourceListModel::index(const SourceListItem& node) {
    int row = 0;
    for (const auto& child : node.children()) {
        places_[&child] = {&node, row++};
        index(child);
    }
}

const SourceListItem* SourceListModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const SourceListItem*>(index.internalPointer()) : &root_;
}

QModelIndex SourceListModel::indexOf(const std::string& identifier, const std::string& title) const {
    for (const auto& [item, place] : places_) {
        if (item->identifier == identifier && item->title == title) {
            return createIndex(place.row, 0, const_cast<SourceListItem*>(item));
        }
    }
    return {};
}

QModelIndex SourceListModel::index(int row, int column, const QModelIndex& parent) const {
    const auto* owner = node(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(owner->children().size())) {
        return {};
    }
    return createIndex(row, 0,
                       const_cast<SourceListItem*>(&owner->children()[static_cast<std::size_t>(row)]));
}

QModelIndex SourceListModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    const auto found = places_.find(node(child));
    if (found == places_.end() || found->second.parent == &root_) {
        return {};
    }
    const auto* parentNode = found->second.parent;
    return createIndex(places_.at(parentNode).row, 0, const_cast<SourceListItem*>(parentNode));
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : static_cast<int>(node(parent)->children().size());
}

int SourceListModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const auto* item = node(index);
    const bool header = !parent(index).isValid();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(item->title);
    case Qt::DecorationRole:
        return header ? QVariant() : QVariant(icons_(*item));
    case Qt::FontRole:
        if (header) {
            QFont font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        return item->showsBadge()
                   ? QStringLiteral("%1 (%2)").arg(QString::fromStdString(item->title)).arg(item->badgeValue)
                   : QVariant();
    case BadgeRole:
        return static_cast<qlonglong>(item->badgeValue);
    case IdentifierRole:
        return QString::fromStdString(item->identifier);
    case HeaderRole:
        return header;
    default:
        return {};
    }
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const auto* item = node(index);
    if (!parent(index).isValid()) {
        return Qt::ItemIsEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // Named rules cannot be selected: they act through their menu.
    if (item->identifier != DASourcesTab::kSmartRuleID) {
        flags |= Qt::ItemIsSelectable;
    }
    if (item->identifier == DASourcesTab::kSmartRuleID || item->identifier == DASourcesTab::kSearchObjectID) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool SourceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) {
        return false;
    }
    const auto* item = node(index);
    const QString title = value.toString().trimmed();
    if (title.isEmpty() || title.toStdString() == item->title) {
        return false;
    }
    emit renameRequested(QString::fromStdString(item->identifier), QString::fromStdString(item->title),
                         title);
    return true;
}

} // namespace quillmoor::gui
