/*
 * A table model over a DASourcesTab's rows, one row per domain. reload() copies the tab's rows
 * with a reset. update() reconciles step by step instead: it removes departed domains, inserts new
 * ones in place, applies a new order, then swaps in changed groups, so views get precise row
 * signals and their persistent indexes follow. rowsByDomain_ and the cookie total cookies_ are
 * kept in step with rows_ at each stage. A keep checkbox click is only reported through
 * keepToggled.
 */
#include "GroupTableModel.h"

#include "DACookieList.h"
#include "DASourcesTab.h"
#include "Icons.h"
#include "PlainText.h"
#include "Texts.h"

#include <QColor>
#include <QPixmap>

#include <algorithm>

namespace quillmoor::gui {

// These are stable names of the columns in column order; a column out of range gives an empty
// string.
const char* GroupTableModel::identifier(int column) {
    static const char* const identifiers[] = {"unread", "favicon", "domain",     "bookmarked",
                                              "secure", "tracks",  "listStatus", "shouldKeep"};
    return column >= 0 && column < ColumnCount ? identifiers[column] : "";
}

GroupTableModel::GroupTableModel(const DASourcesTab& tab, QObject* parent)
    : QAbstractTableModel(parent), tab_(tab) {}

void GroupTableModel::reload() {
    beginResetModel();
    rows_ = tab_.rows();
    indexRows();
    endResetModel();
}

// Rebuilds the domain-to-row map and the cookie total from rows_, and each step that shifts rows
// calls it. For a repeated domain, emplace keeps the first row.
void GroupTableModel::indexRows() {
    rowsByDomain_.clear();
    rowsByDomain_.reserve(rows_.size());
    cookies_ = 0;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        rowsByDomain_.emplace(rows_[row]->domain(), static_cast<int>(row));
        cookies_ += rows_[row]->cookies().size();
    }
}

// After removal and insertion, rows_ holds exactly the wanted domains, so reorder and the loop
// below can compare position by position. If reorder ran, rows_ already equals wanted and the loop
// finds nothing.
void GroupTableModel::update(const std::vector<std::string>& marked) {
    const auto wanted = tab_.rows();
    std::unordered_map<std::string, std::shared_ptr<const DASourceTabItem>> byDomain;
    byDomain.reserve(wanted.size());
    for (const auto& group : wanted) {
        byDomain.emplace(group->domain(), group);
    }
    removeLeavingRows(byDomain);
    insertNewRows(wanted);
    reorder(wanted);
    // The rows left in place take their new groups.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // Rows are compared by pointer: a fresh group object for the same domain counts as
        // changed, and the cookie total takes the difference.
        if (rows_[row] != wanted[row]) {
            cookies_ = cookies_ - rows_[row]->cookies().size() + wanted[row]->cookies().size();
            rows_[row] = wanted[row];
            redraw(static_cast<int>(row), 0, ColumnCount - 1);
        }
    }
    // Marked domains are redrawn, and refreshed from the tab, even when their group pointer is
    // unchanged.
    updateRows(marked);
}

void GroupTableModel::removeLeavingRows(
    const std::unordered_map<std::string, std::shared_ptr<const DASourceTabItem>>& wanted) {
    // From the end, each run of leaving rows at once.
    int row = static_cast<int>(rows_.size()) - 1;
    while (row >= 0) {
        if (wanted.count(rows_[static_cast<std::size_t>(row)]->domain()) > 0) {
            --row;
            continue;
        }
        // The scan walks up while the row above is leaving too, so one beginRemoveRows covers the
        // run. Example: for rows a,b,c,d with b and c leaving, row 2 walks to 1, rows 1–2 go in
        // one call, and the scan resumes at row 0.
        int first = row;
        while (first > 0 && wanted.count(rows_[static_cast<std::size_t>(first - 1)]->domain()) == 0) {
            --first;
        }
        beginRemoveRows({}, first, row);
        for (int gone = first; gone <= row; ++gone) {
            cookies_ -= rows_[static_cast<std::size_t>(gone)]->cookies().size();
        }
        rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // The later steps look rows up by domain, so the map must match the shortened rows_.
    indexRows();
}

void GroupTableModel::insertNewRows(const std::vector<std::shared_ptr<const DASourceTabItem>>& wanted) {
    // Equal sizes mean no domain is new, since removal left only wanted domains.
    if (rows_.size() == wanted.size()) {
        return;
    }
    // Each run of new rows goes after the kept row before it in the wanted
    // order (a new order of the kept rows is applied after).
    struct Run {
        std::size_t at;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Run> runs;
    std::size_t at = 0;
    // at is the place just after the last kept row seen; a run before any kept row goes at 0.
    // Example: with rows_ a,c (a→0, c→1) and wanted x,a,b,c,y, the runs are x at 0, b at 1 and y
    // at 2.
    for (std::size_t next = 0; next < wanted.size();) {
        if (const auto kept = rowsByDomain_.find(wanted[next]->domain()); kept != rowsByDomain_.end()) {
            at = static_cast<std::size_t>(kept->second) + 1;
            ++next;
            continue;
        }
        std::size_t end = next;
        while (end < wanted.size() && !rowsByDomain_.contains(wanted[end]->domain())) {
            ++end;
        }
        runs.push_back({at, next, end});
        next = end;
    }
    // From the bottom up (the later of two runs at one place first), so the
    // places of the runs above stay as they were.
    std::reverse(runs.begin(), runs.end());
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.at > b.at; });
    // In the example the runs go in as y at 2, b at 1, then x at 0, turning a,c into x,a,b,c,y.
    for (const auto& run : runs) {
        const int first = static_cast<int>(run.at);
        // The announced range is inclusive: a run of three at place 2 announces rows 2 to 4.
        beginInsertRows({}, first, first + static_cast<int>(run.to - run.from) - 1);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(run.at),
                     wanted.begin() + static_cast<std::ptrdiff_t>(run.from),
                     wanted.begin() + static_cast<std::ptrdiff_t>(run.to));
        for (auto added = run.from; added < run.to; ++added) {
            cookies_ += wanted[added]->cookies().size();
        }
        endInsertRows();
    }
    indexRows();
}

void GroupTableModel::reorder(const std::vector<std::shared_ptr<const DASourceTabItem>>& wanted) {
    // rows_ and wanted have equal length here, so they are compared domain by domain.
    bool same = true;
    for (std::size_t row = 0; row < rows_.size() && same; ++row) {
        same = rows_[row]->domain() == wanted[row]->domain();
    }
    if (same) {
        return;
    }
    // A new order (a sort): the persistent indexes follow their domains.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index's domain is recorded before rows_ is replaced, so the index can be
    // found again at its new row.
    const auto before = persistentIndexList();
    std::vector<std::string> domains;
    domains.reserve(static_cast<std::size_t>(before.size()));
    for (const auto& old : before) {
        domains.push_back(rows_[static_cast<std::size_t>(old.row())]->domain());
    }
    rows_.assign(wanted.begin(), wanted.end());
    indexRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (std::size_t at = 0; at < domains.size(); ++at) {
        // Every recorded domain is among wanted's, since the earlier steps left rows_ with exactly
        // those domains, so at() finds each one. The column is kept unchanged.
        after << createIndex(rowsByDomain_.at(domains[at]), before[static_cast<int>(at)].column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Domains not in the model are skipped. A listed domain's whole row is redrawn, and its group is
// replaced only when the tab holds a different object for it.
void GroupTableModel::updateRows(const std::vector<std::string>& domains) {
    for (const auto& domain : domains) {
        const int row = rowOf(domain);
        if (row < 0) {
            continue;
        }
        if (const auto fresh = tab_.rowWithDomain(domain);
            fresh && fresh != rows_[static_cast<std::size_t>(row)]) {
            auto& group = rows_[static_cast<std::size_t>(row)];
            cookies_ = cookies_ - group->cookies().size() + fresh->cookies().size();
            group = fresh;
        }
        redraw(row, 0, ColumnCount - 1);
    }
}

// Repaints the list-status and keep columns of every row, since both read the tab's lists rather
// than the group objects.
void GroupTableModel::updateMarks() {
    if (!rows_.empty()) {
        emit dataChanged(index(0, ListStatus), index(static_cast<int>(rows_.size()) - 1, ShouldKeep));
    }
}

void GroupTableModel::redraw(int row, int firstColumn, int lastColumn) {
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

int GroupTableModel::rowOf(const std::string& domain) const {
    const auto found = rowsByDomain_.find(domain);
    return found == rowsByDomain_.end() ? -1 : found->second;
}

int GroupTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GroupTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Decoded icons are cached by domain. A group without favicon bytes gets the generic icon. Bytes
// that fail to decode also get it, and that result is cached so they are not decoded again.
QIcon GroupTableModel::favicon(const DASourceTabItem& group) const {
    const auto& bytes = group.favicon();
    if (!bytes) {
        return Icons::named("GlobalStatistics");
    }
    const auto key = QString::fromStdString(group.domain());
    if (const auto found = favicons_.constFind(key); found != favicons_.constEnd()) {
        return *found;
    }
    QPixmap pixmap;
    pixmap.loadFromData(bytes->data(), static_cast<uint>(bytes->size()));
    const QIcon icon = pixmap.isNull() ? Icons::named("GlobalStatistics") : QIcon(pixmap);
    favicons_.insert(key, icon);
    return icon;
}

QVariant GroupTableModel::decoration(const DASourceTabItem& group, int column) const {
    switch (column) {
    case Unread:
        return group.unread ? Icons::named("UnreadDomain") : QVariant();
    case Favicon:
        return favicon(group);
    case Bookmarked:
        return group.bookmarked ? Icons::named("Bookmark_Indicator") : QVariant();
    case Secure:
        return group.secure ? Icons::named("Secure") : QVariant();
    case Tracks:
        return group.tracks ? Icons::named("Tracking") : QVariant();
    case ListStatus:
        return tab_.listStatus(group) == DACookieList::kBlacklist ? Icons::named("Blacklist_Indicator")
                                                                  : QVariant();
    default:
        return {};
    }
}

QVariant GroupTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const auto& group = *rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column == Domain ? QString::fromStdString(group.domain()) : QVariant();
    case Qt::DecorationRole:
        return decoration(group, column);
    case Qt::CheckStateRole:
        if (column != ShouldKeep) {
            return {};
        }
        // In the trash view every keep box shows unchecked, whatever the tab answers.
        return !tab_.inTrashView() && tab_.shouldKeep(group) ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        if (column != Domain) {
            return {};
        }
        // A smart cleaning rule's highlight colour takes precedence over the red used for tracking
        // domains.
        if (const auto& rule = group.smartCleaningRule()) {
            const auto& c = rule->highlightColor();
            return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                    static_cast<float>(c.blue), static_cast<float>(c.alpha));
        }
        return group.tracks ? QVariant(QColor(0xc6, 0x28, 0x28)) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        QStringList facts;
        facts << QString::fromStdString(group.domain()) << tsf("{} cookies", group.cookies().size());
        if (group.tracks) {
            facts << ts("tracking");
        }
        if (group.secure) {
            facts << ts("secure");
        }
        if (group.bookmarked) {
            facts << ts("bookmarked");
        }
        if (const auto& rule = group.smartCleaningRule()) {
            facts << tsf("smart rule \"{}\"", rule->name());
        }
        // The domain and the rule's name come from outside.
        const QString text = facts.join(QStringLiteral(", "));
        // Only the tooltip passes through plainToolTip; the accessible text is the raw join, such
        // as "example.com, 12 cookies, secure".
        return role == Qt::ToolTipRole ? plainToolTip(text) : text;
    }
    default:
        return {};
    }
}

QVariant GroupTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    // Only Domain and Keep have titles; the icon columns show an icon in the header instead, and
    // every column has a tip. Both arrays follow the column order used by identifier().
    static const char* const titles[] = {"", "", "Domain", "", "", "", "", "Keep"};
    static const char* const tips[] = {"Unread", "Site icon", "Domain",      "Bookmarked",
                                       "Secure", "Tracking",  "List status", "Keep the cookies"};
    if (section < 0 || section >= ColumnCount) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return ts(titles[section]);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return ts(tips[section]);
    case Qt::DecorationRole:
        switch (section) {
        case Unread:
            return Icons::named("UnreadDomain");
        case Bookmarked:
            return Icons::named("Bookmark_Indicator");
        case Secure:
            return Icons::named("Secure");
        case Tracks:
            return Icons::named("Tracking");
        case ListStatus:
            return Icons::named("Blacklist_Indicator");
        default:
            return {};
        }
    default:
        return {};
    }
}

Qt::ItemFlags GroupTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Other cells are enabled and selectable only. The keep cell is always checkable but is
    // disabled when the tab says its group's keep state cannot be edited.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ShouldKeep) {
        const auto& group = *rows_[static_cast<std::size_t>(index.row())];
        flags |= Qt::ItemIsUserCheckable;
        if (!tab_.keepEditable(group)) {
            flags &= ~Qt::ItemIsEnabled;
        }
    }
    return flags;
}

bool GroupTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != ShouldKeep) {
        return false;
    }
    // The model stores nothing: it reports the row and the new state and returns true. The box
    // follows the tab's shouldKeep answer once the row is redrawn.
    emit keepToggled(index.row(), value.toInt() == Qt::Checked);
    return true;
}

} // namespace quillmoor::gui
