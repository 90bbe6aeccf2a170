/*
 * Builds the statistics screen and swaps between a loading page and the content page as the tab
 * announces its state. The tab's observer is the only path by which the outline, chart and map are
 * filled. Loading shows the progress page. Loaded rebuilds the tree, summary, weekly chart and
 * country pins from the tab's outline. FirstRow rewrites only the first row's count. The
 * destructor clears the observer before unloading the tab's controller.
 */
#include "StatisticsView.h"

#include "DAStatisticsTab.h"
#include "DATranslation.h"
#include "Icons.h"
#include "PlainText.h"
#include "WeeklyRemovalsChart.h"
#include "WorldMapView.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A row's image: the program's and the theme's images by name, a browser's
// own image file, nothing for names without an image (country flags).
QIcon rowIcon(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    // A leading slash is taken as an absolute image path. A path to a file that does not exist
    // gives no image rather than a failed load.
    if (name.front() == '/') {
        return QFileInfo::exists(qs(name)) ? QIcon(qs(name)) : QIcon();
    }
    if (name == "Application") {
        return Icons::application();
    }
    if (name == "cookie") {
        return Icons::named("Cookie");
    }
    // These names are mapped to the desktop theme's icon names; any other name falls through to
    // the program's own images.
    static const std::map<std::string, QString> themed = {
        {"HardDisk", QStringLiteral("drive-harddisk")},
        {"Clock", QStringLiteral("x-office-calendar")},
        {"TrustedCheckmark", QStringLiteral("emblem-default")},
    };
    if (const auto found = themed.find(name); found != themed.end()) {
        return QIcon::fromTheme(found->second);
    }
    return Icons::named(name);
}

// Recursive: each object becomes one item under parent, or a top-level item when parent is null,
// followed by its children in order; column 1 holds the right-aligned count.
void addRow(QTreeWidgetItem* parent, QTreeWidget* tree, const DAStatisticsObject& object) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, qs(object.title()));
    item->setToolTip(0, plainToolTip(qs(object.title())));
    item->setText(1, qs(object.totalCount()));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setIcon(0, rowIcon(object.icon()));
    for (const auto& child : object.children()) {
        addRow(item, tree, *child);
    }
}

} // namespace

StatisticsView::StatisticsView(std::unique_ptr<DAStatisticsTab> tab, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), pages_(new QStackedWidget), loadingBar_(new QProgressBar),
      outline_(new QTreeWidget), summary_(new QLabel), share_(new QPushButton(qs(quillmoor::tr("Share")))),
      refresh_(new QPushButton(qs(quillmoor::tr("Refresh")))), map_(new WorldMapView),
      chart_(new WeeklyRemovalsChart) {
    setAccessibleName(qs(quillmoor::tr("Statistics")));
    outline_->setColumnCount(2);
    outline_->setHeaderLabels({qs(quillmoor::tr("Statistic")), qs(quillmoor::tr("Count"))});
    outline_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    outline_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    outline_->header()->setStretchLastSection(false);
    outline_->setAccessibleName(qs(quillmoor::tr("Statistics")));
    outline_->setMinimumWidth(380);
    outline_->setUniformRowHeights(true);

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* loadingText = new QLabel(qs(quillmoor::tr("Loading statistics ...")));
    loadingText->setAlignment(Qt::AlignCenter);
    // A range of 0 to 0 makes the bar run without a value, as a busy indicator.
    loadingBar_->setRange(0, 0);
    loadingBar_->setAccessibleName(qs(quillmoor::tr("Loading statistics ...")));
    loadingLayout->addStretch();
    loadingLayout->addWidget(loadingText);
    loadingLayout->addWidget(loadingBar_);
    loadingLayout->addStretch();

    auto* pictures = new QSplitter(Qt::Vertical);
    pictures->addWidget(chart_);
    pictures->addWidget(map_);
    pictures->setStretchFactor(0, 2);
    pictures->setStretchFactor(1, 3);
    pictures->setChildrenCollapsible(false);
    auto* content = new QSplitter;
    content->addWidget(outline_);
    content->addWidget(pictures);
    content->setStretchFactor(0, 2);
    content->setStretchFactor(1, 3);
    content->setSizes({440, 620});
    content->setChildrenCollapsible(false);
    // The order sets the page indices showLoading relies on: 0 is the loading page, 1 is the
    // content.
    pages_->addWidget(loading);
    pages_->addWidget(content);

    summary_->setWordWrap(true);
    share_->setToolTip(qs(quillmoor::tr("Copies a message about your statistics to the clipboard.")));
    connect(share_, &QPushButton::clicked, this, &StatisticsView::share);
    connect(refresh_, &QPushButton::clicked, this, &StatisticsView::refresh);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary_, 1);
    bottom->addWidget(refresh_);
    bottom->addWidget(share_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);

    // The lambda captures this, which is why the destructor removes it before the tab is unloaded.
    tab_->setObserver([this](DAStatisticsTab::Change change) {
        switch (change) {
        case DAStatisticsTab::Change::Loading:
            showLoading(true);
            break;
        case DAStatisticsTab::Change::Loaded:
            showOutline();
            break;
        case DAStatisticsTab::Change::FirstRow:
            showFirstRow();
            break;
        }
    });
}

StatisticsView::~StatisticsView() {
    // Cleared first, so no announcement reaches the view once its destruction has begun.
    tab_->setObserver(nullptr);
    tab_->unloadController();
}

void StatisticsView::refresh() {
    tab_->refresh();
}

void StatisticsView::share() {
    // The button is disabled while loading, but share is public and can also be called directly,
    // so it checks the state itself.
    if (tab_->loading()) {
        return;
    }
    QApplication::clipboard()->setText(qs(tab_->shareText()));
    QToolTip::showText(share_->mapToGlobal(QPoint(0, share_->height())),
                       qs(quillmoor::tr("The message has been copied to the clipboard.")), share_);
}

void StatisticsView::showLoading(bool loading) {
    pages_->setCurrentIndex(loading ? 0 : 1);
    share_->setEnabled(!loading);
    refresh_->setEnabled(!loading);
    if (loading) {
        // The summary is cleared only when loading starts; showOutline sets it again before the
        // content page returns.
        summary_->clear();
    }
}

void StatisticsView::showOutline() {
    const auto& outline = tab_->outline();
    outline_->clear();
    for (const auto& row : outline.rows) {
        addRow(nullptr, outline_, *row);
    }
    // The lists of domains can be long: only the counted rows open.
    for (int index = 0; index < outline_->topLevelItemCount(); ++index) {
        auto* item = outline_->topLevelItem(index);
        // Top-level rows 4 and 5 stay closed; the others open only when they have children. For
        // example, row 2 with 3 children opens, row 4 with 200 children stays closed, and a
        // childless row stays as it is.
        const bool domains = index == 4 || index == 5;
        item->setExpanded(!domains && item->childCount() > 0);
    }
    summary_->setText(qs(tab_->summaryLine()));

    std::vector<WeeklyRemovalsChart::Week> weeks;
    for (const auto& week : outline.weeks) {
        // Fractions of a second are dropped, and the start becomes a local date labelled "d MMM"
        // in the current locale, for example "3 Mar" in English.
        const auto day =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(week.start.timeIntervalSince1970())).date();
        weeks.push_back({QLocale().toString(day, QStringLiteral("d MMM")), static_cast<long>(week.count)});
    }
    chart_->setWeeks(weeks);
    std::vector<WorldMapView::Pin> pins;
    for (const auto& country : outline.countries) {
        pins.push_back({qs(country.code), qs(country.name), static_cast<long>(country.count)});
    }
    map_->setPins(std::move(pins));
    // Called last, so the content page appears only after the tree, chart and map have all been
    // filled.
    showLoading(false);
}

void StatisticsView::showFirstRow() {
    const auto& rows = tab_->outline().rows;
    // FirstRow may arrive when the outline has no rows or the tree has not been built yet; then
    // nothing changes.
    if (rows.empty() || outline_->topLevelItemCount() == 0) {
        return;
    }
    // Only the count cell is rewritten, so the rest of the tree, including rows that are open or
    // closed, stays as it is.
    outline_->topLevelItem(0)->setText(1, qs(rows.front()->totalCount()));
}

} // namespace quillmoor::gui
