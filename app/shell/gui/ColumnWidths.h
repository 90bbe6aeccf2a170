#pragma once

#include "UserDefaults.h"

#include <QObject>

#include <string>
#include <vector>

class QHeaderView;
class QTimer;

namespace quillmoor::gui {

// The cookie table's column widths, kept in the preference
// "kSourcesTabDefaultColumnWidths": a dictionary of interface language →
// one width per column, "en" when the language has none. A width of 0 (or
// none) leaves the column as the table makes it: the domain column takes
// the rest of the row. The user's resizing is saved back under the
// language, a moment after the last move.
class ColumnWidths : public QObject {
  public:
    static constexpr const char* kSourcesTabDefaultColumnWidths = "kSourcesTabDefaultColumnWidths";

    // The header and the defaults must outlive this.
    ColumnWidths(QHeaderView& header, cookies::UserDefaults& defaults, std::string language);

    // The stored widths of the language; empty when there are none.
    std::vector<int> stored() const;
    // Gives the columns their stored widths; `minimum` tells the least width
    // a column needs (its icon or title).
    void apply(const std::vector<int>& minimum);
    // Writes the present widths now.
    void save();

  private:
    void resized(int column);

    QHeaderView& header_;
    cookies::UserDefaults& defaults_;
    std::string language_;
    QTimer* delay_;
    bool applying_ = false;
};

} // namespace quillmoor::gui
