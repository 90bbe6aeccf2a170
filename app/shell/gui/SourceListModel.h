#pragma once

#include "SourceListItem.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <unordered_map>

namespace quillmoor::gui {

// The source list for a tree view: a snapshot of the screen's nodes. The
// section headers are the top-level rows; they cannot be selected.
class SourceListModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Role { BadgeRole = Qt::UserRole + 1, IdentifierRole, HeaderRole };
    using IconProvider = std::function<QIcon(const SourceListItem&)>;

    explicit SourceListModel(IconProvider icons, QObject* parent = nullptr);

    // Takes a new snapshot of the nodes.
    void setRoot(const SourceListItem& root);
    // The index of the node with this identifier and title.
    QModelIndex indexOf(const std::string& identifier, const std::string& title) const;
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
    struct Place {
        const SourceListItem* parent;
        int row;
    };
    void index(const SourceListItem& node);

    IconProvider icons_;
    SourceListItem root_;
    std::unordered_map<const SourceListItem*, Place> places_;
};

} // namespace quillmoor::gui
