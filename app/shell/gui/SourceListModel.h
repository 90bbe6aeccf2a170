#pragma once

#include "SourceListItem.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

namespace quillmoor::gui {

// The source list for a tree view: a copy of the screen's nodes. The
// section headers are the top-level rows; they cannot be selected. A new
// copy is applied as the rows that came, went, moved or changed, so the
// view keeps its selection, current row and expanded sections.
class SourceListModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Role { BadgeRole = Qt::UserRole + 1, IdentifierRole, HeaderRole };
    using IconProvider = std::function<QIcon(const SourceListItem&)>;

    explicit SourceListModel(IconProvider icons, QObject* parent = nullptr);
    ~SourceListModel() override;

    // Takes the nodes as they are now.
    void update(const SourceListItem& root);
    // The index of the node with this identifier and title.
    QModelIndex indexOf(const std::string& identifier, const std::string& title) const;
    // The node of an index (its children are not filled in); the root for none.
    const SourceListItem* node(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  signals:
    // The user renamed a node in place.
    void renameRequested(const QString& identifier, const QString& oldTitle, const QString& newTitle);

  private:
    struct Node {
        SourceListItem item;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    static std::unique_ptr<Node> makeNode(const SourceListItem& source, Node* parent);
    static bool sameNode(const Node& node, const SourceListItem& source);
    static int rowOf(const Node& node);
    QModelIndex indexOfNode(const Node* node) const;
    const Node* nodeOf(const QModelIndex& index) const;
    void updateChildren(Node& node, const SourceListItem& source);
    const Node* find(const Node& node, const std::string& identifier, const std::string& title) const;

    IconProvider icons_;
    Node root_;
};

} // namespace quillmoor::gui
