#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include <vector>

namespace quillmoor {
class DASourcesTab;
class DASourceTabItem;
} // namespace quillmoor

namespace quillmoor::gui {

// The domain groups of the chosen view for a table: a snapshot of the
// screen's rows, with the columns of the cookie browser.
class GroupTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Unread, Favicon, Domain, Bookmarked, Secure, Tracks, ListStatus, ShouldKeep, ColumnCount };
    // The screen's identifier of each column.
    static const char* identifier(int column);

    // The screen must outlive the model.
    explicit GroupTableModel(const DASourcesTab& tab, QObject* parent = nullptr);

    // Takes the rows of a new view: the model is reset.
    void reload();
    // Takes the screen's rows as they are now, in the same view: rows that
    // left are removed, new ones inserted, changed ones redrawn and a new
    // order is a layout change, so views keep their selection and current
    // row. `marked` names domains whose marks or keep box changed.
    void update(const std::vector<std::string>& marked);
    // Redraws the given rows (their groups changed, or their marks); a row
    // whose group left the rows is not touched.
    void updateRows(const std::vector<std::string>& domains);
    // Redraws every row's marks and keep box.
    void updateMarks();
    const std::shared_ptr<const DASourceTabItem>& group(int row) const {
        return rows_[static_cast<std::size_t>(row)];
    }
    int rowOf(const std::string& domain) const;
    // The cookies of all rows, counted as rows come and go.
    std::size_t cookieCount() const { return cookies_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  signals:
    // The user ticked or cleared a row's keep check box.
    void keepToggled(int row, bool keep);

  private:
    void indexRows();
    void
    removeLeavingRows(const std::unordered_map<std::string, std::shared_ptr<const DASourceTabItem>>& wanted);
    void insertNewRows(const std::vector<std::shared_ptr<const DASourceTabItem>>& wanted);
    void reorder(const std::vector<std::shared_ptr<const DASourceTabItem>>& wanted);
    void redraw(int row, int firstColumn, int lastColumn);
    QVariant decoration(const DASourceTabItem& group, int column) const;
    QIcon favicon(const DASourceTabItem& group) const;

    const DASourcesTab& tab_;
    std::vector<std::shared_ptr<const DASourceTabItem>> rows_;
    std::unordered_map<std::string, int> rowsByDomain_;
    std::size_t cookies_ = 0;
    mutable QHash<QString, QIcon> favicons_;
};

} // namespace quillmoor::gui
