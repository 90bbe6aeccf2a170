/*
 * A Qt tree model over SourceListItem snapshots, copied into an owned Node tree whose root_ stands
 * for the invalid index. Each model index carries its Node pointer. update compares a new snapshot
 * with the nodes by identifier and title and emits row removals, moves, insertions and
 * dataChanged, rather than resetting, so views keep their state. First-level nodes are headers:
 * bold, without icons, and not selectable. Edits do not change data; they raise renameRequested,
 * and the new title arrives with the next snapshot.
 */
#include "SourceListModel.h"

#include "DASourcesTab.h"
#include "PlainText.h"

#include <QFont>

#include <algorithm>

namespace quillmoor::gui {

SourceListModel::SourceListModel(IconProvider icons, QObject* parent)
    : QAbstractItemModel(parent), icons_(std::move(icons)) {}

SourceListModel::~SourceListModel() = default;

// Deep-copies the item and its whole subtree, keeping the title, identifier, icon and badge, and
// links each copy to its parent.
std::unique_ptr<SourceListModel::Node> SourceListModel::makeNode(const SourceListItem& source, Node* parent) {
    auto node = std::make_unique<Node>();
    node->item = SourceListItem(source.title, source.identifier, source.icon);
    node->item.badgeValue = source.badgeValue;
    node->parent = parent;
    for (const auto& child : source.children()) {
        node->children.push_back(makeNode(child, node.get()));
    }
    return node;
}

// Identity is identifier plus title. A renamed item therefore counts as a different node: it is
// removed and inserted again.
bool SourceListModel::sameNode(const Node& node, const SourceListItem& source) {
    return node.item.identifier == source.identifier && node.item.title == source.title;
}

// A linear search among the siblings. Precondition: the node has a parent, which means it is not
// root_.
int SourceListModel::rowOf(const Node& node) {
    const auto& siblings = node.parent->children;
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [&](const auto& sibling) { return sibling.get() == &node; });
    return static_cast<int>(found - siblings.begin());
}

QModelIndex SourceListModel::indexOfNode(const Node* node) const {
    if (node == nullptr || node == &root_) {
        return {};
    }
    return createIndex(rowOf(*node), 0, const_cast<Node*>(node));
}

const SourceListModel::Node* SourceListModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : &root_;
}

void SourceListModel::update(const SourceListItem& root) {
    updateChildren(root_, root);
}

// Works in two passes. For example, with children [A,B,C] and wanted [C,A,D]: the first pass
// removes B, giving [A,C]. Then C moves from row 1 to row 0, A is already in place, and D is
// inserted at row 2.
void SourceListModel::updateChildren(Node& node, const SourceListItem& source) {
    const QModelIndex parent = indexOfNode(&node);
    const auto& wanted = source.children();
    // The nodes that are gone leave first.
    for (int row = static_cast<int>(node.children.size()) - 1; row >= 0; --row) {
        const auto& child = *node.children[static_cast<std::size_t>(row)];
        const bool kept = std::any_of(wanted.begin(), wanted.end(),
                                      [&](const auto& item) { return sameNode(child, item); });
        if (!kept) {
            beginRemoveRows(parent, row, row);
            node.children.erase(node.children.begin() + row);
            endRemoveRows();
        }
    }
    // Then each wanted node takes its place: kept, moved up or new.
    for (std::size_t row = 0; row < wanted.size(); ++row) {
        const auto& item = wanted[row];
        const int at = static_cast<int>(row);
        if (row < node.children.size() && sameNode(*node.children[row], item)) {
            // In place.
        } else if (const auto later = std::find_if(node.children.begin() + at, node.children.end(),
                                                   [&](const auto& child) { return sameNode(*child, item); });
                   later != node.children.end()) {
            const int from = static_cast<int>(later - node.children.begin());
            beginMoveRows(parent, from, from, parent, at);
            auto moved = std::move(*later);
            node.children.erase(later);
            node.children.insert(node.children.begin() + at, std::move(moved));
            endMoveRows();
        } else {
            beginInsertRows(parent, at, at);
            node.children.insert(node.children.begin() + at, makeNode(item, &node));
            endInsertRows();
            // makeNode already built the whole subtree, so there is nothing to compare or recurse
            // into.
            continue;
        }
        auto& child = *node.children[row];
        // Only icon and badge can differ here, because the title is part of identity.
        if (child.item.icon != item.icon || child.item.badgeValue != item.badgeValue) {
            child.item.icon = item.icon;
            child.item.badgeValue = item.badgeValue;
            const auto changed = index(at, 0, parent);
            emit dataChanged(changed, changed);
        }
        updateChildren(child, item);
    }
}

// A depth-first search that returns the first match in pre-order, headers included. A null result
// becomes an invalid index in indexOf.
const SourceListModel::Node* SourceListModel::find(const Node& node, const std::string& identifier,
                                                   const std::string& title) const {
    for (const auto& child : node.children) {
        if (child->item.identifier == identifier && child->item.title == title) {
            return child.get();
        }
        if (const auto* found = find(*child, identifier, title)) {
            return found;
        }
    }
    return nullptr;
}

// An invalid index yields root_'s item, never null.
const SourceListItem* SourceListModel::node(const QModelIndex& index) const {
    return &nodeOf(index)->item;
}

QModelIndex SourceListModel::indexOf(const std::string& identifier, const std::string& title) const {
    return indexOfNode(find(root_, identifier, title));
}

QModelIndex SourceListModel::index(int row, int column, const QModelIndex& parent) const {
    const auto* owner = nodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(owner->children.size())) {
        return {};
    }
    return createIndex(row, 0, owner->children[static_cast<std::size_t>(row)].get());
}

QModelIndex SourceListModel::parent(const QModelIndex& child) const {
    // First-level nodes have root_ as parent, which maps to the invalid index.
    return child.isValid() ? indexOfNode(nodeOf(child)->parent) : QModelIndex();
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
    // Following the Qt rule, only column 0 has children.
    return parent.column() > 0 ? 0 : static_cast<int>(nodeOf(parent)->children.size());
}

int SourceListModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const auto* item = node(index);
    const bool header = nodeOf(index)->parent == &root_;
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
            // 85% of the default size, so 10 pt becomes 8.5 pt.
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        // Titles are profile, rule and search names (one pass: a "%2" in a
        // title stays as it is).
        return item->showsBadge()
                   ? plainToolTip(QStringLiteral("%1 (%2)").arg(QString::fromStdString(item->title),
                                                                QString::number(item->badgeValue)))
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

// Headers are only enabled. A smart rule can be edited but not selected, a search object can be
// both selected and edited, and any other item can only be selected.
Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const auto* item = node(index);
    if (nodeOf(index)->parent == &root_) {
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

// Rejects anything but EditRole, an empty title after trimming, and an unchanged title. Otherwise
// the node keeps its old title and only the request is sent, with identifier, old title and new
// title.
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
