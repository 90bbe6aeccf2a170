#include "GroupTableModel.h"

#include "DACookieList.h"
#include "DASourcesTab.h"
#include "Icons.h"

#include <QColor>
#include <QPixmap>

namespace quillmoor::gui {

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
    rowsByDomain_.clear();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        rowsByDomain_.emplace(rows_[row]->domain(), static_cast<int>(row));
    }
    endResetModel();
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
        return !tab_.inTrashView() && tab_.shouldKeep(group) ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        if (column != Domain) {
            return {};
        }
        if (const auto& rule = group.smartCleaningRule()) {
            const auto& c = rule->highlightColor();
            return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                    static_cast<float>(c.blue), static_cast<float>(c.alpha));
        }
        return group.tracks ? QVariant(QColor(0xc6, 0x28, 0x28)) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        QStringList facts;
        facts << QString::fromStdString(group.domain())
              << tr("%n cookie(s)", nullptr, static_cast<int>(group.cookies().size()));
        if (group.tracks) {
            facts << tr("tracking");
        }
        if (group.secure) {
            facts << tr("secure");
        }
        if (group.bookmarked) {
            facts << tr("bookmarked");
        }
        if (const auto& rule = group.smartCleaningRule()) {
            facts << tr("smart rule \"%1\"").arg(QString::fromStdString(rule->name()));
        }
        return facts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QVariant GroupTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    static const char* const titles[] = {"", "", "Domain", "", "", "", "", "Keep"};
    static const char* const tips[] = {"Unread", "Site icon", "Domain",      "Bookmarked",
                                       "Secure", "Tracking",  "List status", "Keep the cookies"};
    if (section < 0 || section >= ColumnCount) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return tr(titles[section]);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return tr(tips[section]);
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
    emit keepToggled(index.row(), value.toInt() == Qt::Checked);
    return true;
}

} // namespace quillmoor::gui
