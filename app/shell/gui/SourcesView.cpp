/*
 * Builds the sources screen: a sidebar tree of sources backed by SourceListModel, a domain table
 * backed by GroupTableModel, and a loading page stacked in front of them while cookies are read or
 * changed. The state itself lives in DASourcesTab: the view reflects it through change notices
 * passed to apply() and hands each user action back to the tab. Actions that write cookies go
 * through runChange(), which runs them on a WindowTasks worker under the cleaning lock and sets
 * busy_; notices announced meanwhile collect in workerChange_ or deferred_ and are applied once,
 * on the window thread. The flags reloading_ and applying_ mark selection changes the code makes
 * itself, so the selection handlers do not send them back to the tab.
 */
#include "SourcesView.h"

#include "DACookieLifetimeCap.h"

#include "LifetimeCapDialog.h"

#include "CookieEditDialog.h"

#include "BadgeDelegate.h"
#include "ColumnWidths.h"
#include "DAAlert.h"
#include "DACleaningLock.h"
#include "DACookieList.h"
#include "DASourcesTab.h"
#include "DATranslation.h"
#include "Environment.h"
#include "GroupTableModel.h"
#include "Icons.h"
#include "InspectorWindow.h"
#include "QtUserInterface.h"
#include "Relaunch.h"
#include "RuleDialog.h"
#include "SourceListModel.h"
#include "Texts.h"
#include "UserDefaults.h"
#include "WindowTasks.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>

namespace quillmoor::gui {

namespace {

// Converts the tab's UTF-8 std::string text into a QString for the widgets.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Above this many changed rows one redraw of all is cheaper than one per row.
constexpr std::size_t kManyRows = 256;

} // namespace

// A node whose title equals its identifier and that names a browser module gets that browser's
// icon, built with the module's icon string when it has one; every other node gets its named icon.
// The provider captures tab by reference, so the tab must outlive the model.
SourcesView::SourcesView(DASourcesTab& tab, QWidget* parent)
    : QWidget(parent), tab_(tab),
      sources_(new SourceListModel(
          [&tab](const SourceListItem& node) {
              if (const auto module = tab.browser().moduleNamed(node.identifier);
                  module && node.identifier == node.title) {
                  const auto icon = module->icon();
                  return Icons::browser(node.title, icon ? std::optional(icon->string()) : std::nullopt);
              }
              return Icons::named(node.icon);
          },
          this)),
      groups_(new GroupTableModel(tab, this)), pages_(new QStackedWidget), loadingBar_(new QProgressBar),
      sidebar_(new QTreeView), table_(new QTableView), header_(new QLabel), action_(new QPushButton),
      refresh_(new QToolButton), loadingText_(new QLabel) {
    // Page 0 of the stack, shown by showLoading(true): centred text between stretches, above the
    // progress bar.
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* loadingText = loadingText_;
    loadingText->setText(ts("Reading the cookies of your web browsers ..."));
    loadingText->setAlignment(Qt::AlignCenter);
    // A range of 0 to 0 makes the bar show busy progress rather than a percentage.
    loadingBar_->setRange(0, 0);
    loadingBar_->setAccessibleName(ts("Loading cookies"));
    loadingLayout->addStretch();
    loadingLayout->addWidget(loadingText);
    loadingLayout->addWidget(loadingBar_);
    loadingLayout->addStretch();

    // Page 1: sidebar on the left, table pane on the right; only the table pane takes extra width,
    // and neither pane can be collapsed to nothing.
    auto* splitter = new QSplitter;
    splitter->addWidget(makeSidebar());
    splitter->addWidget(makeTablePane());
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({250, 640});
    splitter->setChildrenCollapsible(false);

    // The order of these calls fixes the indices showLoading uses: the loading page is 0, the
    // splitter 1.
    pages_->addWidget(loading);
    pages_->addWidget(splitter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // Keyboard focus moves from the sidebar to the action button, the refresh button, then the
    // table.
    setTabOrder(sidebar_, action_);
    setTabOrder(action_, refresh_);
    setTabOrder(refresh_, table_);
    // A change run on a worker announces itself there: it is gathered and
    // applied on the window thread once the worker is done.
    tab_.setChangeObserver([this](const DASourcesTab::Change& change) {
        // thread() is this widget's own thread, so any other thread counts as a worker;
        // workerChange_ is read back under the same mutex by runChange's completion handler.
        if (QThread::currentThread() != thread()) {
            std::lock_guard lock(workerChangeMutex_);
            workerChange_.merge(change);
            return;
        }
        apply(change);
    });
}

// Clears the observer so the tab no longer calls a lambda holding a pointer to this destroyed
// view.
SourcesView::~SourcesView() {
    tab_.setChangeObserver({});
}

QWidget* SourcesView::makeSidebar() {
    sidebar_->setModel(sources_);
    sidebar_->setHeaderHidden(true);
    sidebar_->setItemDelegate(new BadgeDelegate(sidebar_));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    // In-place renaming starts with the platform's edit key or a click on a row that is already
    // selected.
    sidebar_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    sidebar_->setContextMenuPolicy(Qt::CustomContextMenu);
    sidebar_->setAccessibleName(ts("Sources"));
    sidebar_->setMinimumWidth(200);
    // Key presses in the sidebar pass through eventFilter, which acts on Delete and Backspace.
    sidebar_->installEventFilter(this);
    connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SourcesView::sourceClicked);
    connect(sidebar_, &QWidget::customContextMenuRequested, this, &SourcesView::showSourceMenu);
    // A double click on a rule opens it in the editor.
    connect(sidebar_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto* node = sources_->node(index);
            node && node->identifier == DASourcesTab::kSmartRuleID) {
            editSmartRule(node->title);
        }
    });
    connect(sidebar_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Expansions made while the model is rebuilt come from the code, not the user, so they are
        // not stored in the defaults.
        if (!reloading_) {
            SourceListItem::setExpandState(tab_.browser().defaults(), sources_->node(index)->identifier,
                                           true);
        }
    });
    connect(sidebar_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        const auto& id = sources_->node(index)->identifier;
        if (id != DASourcesTab::kSmartCleaningID && id != DASourcesTab::kSavedSearchesID) {
            // Only rules and searches fold away.
            sidebar_->expand(index);
            return;
        }
        // As with expansion, collapses made during a rebuild are not stored.
        if (!reloading_) {
            SourceListItem::setExpandState(tab_.browser().defaults(), id, false);
        }
    });
    // Queued, so the tab's reaction, which may rebuild the source list, runs after the model's
    // edit has returned rather than inside it.
    connect(
        sources_, &SourceListModel::renameRequested, this,
        [this](const QString& identifier, const QString& oldTitle, const QString& newTitle) {
            tab_.renameSource(identifier.toStdString(), oldTitle.toStdString(), newTitle.toStdString());
        },
        Qt::QueuedConnection);
    return sidebar_;
}

QWidget* SourcesView::makeTablePane() {
    header_->setWordWrap(true);
    header_->setAccessibleName(ts("View description"));
    action_->setAccessibleName(ts("Action"));
    connect(action_, &QPushButton::clicked, this, &SourcesView::actionButtonClicked);
    refresh_->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    refresh_->setText(ts("Refresh"));
    refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    refresh_->setAccessibleName(ts("Refresh Cookies"));
    connect(refresh_, &QToolButton::clicked, this, &SourcesView::refresh);

    table_->setModel(groups_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setAccessibleName(ts("Domains"));
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setIconSize(QSize(16, 16));
    auto* horizontal = table_->horizontalHeader();
    horizontal->setSectionsClickable(true);
    horizontal->setSortIndicatorShown(true);
    horizontal->setHighlightSections(false);
    // Measuring thousands of rows for their widths would stall the window:
    // the columns have their remembered widths, at least that of an icon
    // (the keep column that of its title); the domain takes the rest.
    const int iconColumn =
        table_->iconSize().width() + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    // Every column starts with the icon width as its minimum; the keep column is then raised to
    // fit its title plus 24 pixels.
    std::vector<int> minimum(GroupTableModel::ColumnCount, iconColumn);
    minimum[GroupTableModel::ShouldKeep] =
        std::max(iconColumn, horizontal->fontMetrics().horizontalAdvance(ts("Keep")) + 24);
    // The header's own minimum is lowered to the icon width when it is larger, so the narrow
    // per-column minimums can take effect.
    horizontal->setMinimumSectionSize(std::min(iconColumn, horizontal->minimumSectionSize()));
    // The domain column stretches to fill what is left; the others keep their widths until the
    // user drags them.
    for (int column = 0; column < GroupTableModel::ColumnCount; ++column) {
        horizontal->setSectionResizeMode(
            column, column == GroupTableModel::Domain ? QHeaderView::Stretch : QHeaderView::Interactive);
    }
    // ColumnWidths is given the header, the defaults and the current language; apply() sets the
    // remembered widths with the minimums above as their floors.
    columnWidths_ =
        new ColumnWidths(*horizontal, tab_.browser().defaults(), DATranslation::shared().language());
    columnWidths_->apply(minimum);
    // Fixed row heights of one text line plus 8 pixels spare the view from measuring each row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->installEventFilter(this);
    // A header click only asks the tab to sort; the indicator is set later by updateHeader from
    // the tab's state.
    connect(horizontal, &QHeaderView::sectionClicked, this, &SourcesView::sortClicked);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SourcesView::tableSelectionChanged);
    connect(table_, &QTableView::doubleClicked, this, [this] {
        if (tab_.doubleClickOpensInspector()) {
            inspect();
        }
    });
    connect(table_, &QWidget::customContextMenuRequested, this, &SourcesView::showTableMenu);
    // Queued, so the tab is changed after the model's own handling of the click has returned.
    connect(groups_, &GroupTableModel::keepToggled, this, &SourcesView::keepToggled, Qt::QueuedConnection);

    auto* bar = new QHBoxLayout;
    bar->addWidget(header_, 1);
    bar->addWidget(refresh_);
    bar->addWidget(action_);
    // Hidden until updateHeader finds store warnings; plain text, so store messages are never
    // taken as markup.
    storeWarning_ = new QLabel;
    storeWarning_->setObjectName(QStringLiteral("storeWarning"));
    storeWarning_->setAccessibleName(ts("Cookies that could not be read"));
    storeWarning_->setWordWrap(true);
    storeWarning_->setTextFormat(Qt::PlainText);
    storeWarning_->setFrameShape(QFrame::StyledPanel);
    storeWarning_->setVisible(false);
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(storeWarning_);
    layout->addWidget(table_, 1);
    return pane;
}

// 0 is the loading page and 1 the splitter, in the order the constructor added them.
void SourcesView::showLoading(bool loading) {
    pages_->setCurrentIndex(loading ? 0 : 1);
}

// Rebuilds both models from the tab. reloading_ covers the source list rebuild and the expand
// states, so the expanded and collapsed handlers store nothing; applying_ covers the table reload
// and restored selection, so tableSelectionChanged does not send that selection back. Skipped
// while busy_, since the tab's state then belongs to the worker.
void SourcesView::reloadAll() {
    if (busy_) {
        return;
    }
    reloading_ = true;
    sources_->update(tab_.sourceList());
    applyExpandStates();
    reloading_ = false;
    updateSidebar();
    applying_ = true;
    groups_->reload();
    showTabSelection();
    applying_ = false;
    updateHeader();
    emit stateChanged();
}

// Section changes rebuild the sidebar. For the table, a changed view reloads everything, changed
// rows update by domain, more than kManyRows domains give one full redraw with all marks, and
// fewer redraw just those rows. Example: a notice with 300 domains and neither view nor rows set
// takes the many-rows branch; one with 3 domains calls updateRows.
void SourcesView::apply(const DASourcesTab::Change& change) {
    // While a change runs on a worker the screen's state is the worker's:
    // what is announced meanwhile is applied when it ends.
    if (applying_ || busy_) {
        // Notices raised by code this apply calls, or while a worker runs, are merged here and
        // replayed at the end of this apply or by runChange's completion.
        deferred_.merge(change);
        return;
    }
    applying_ = true;
    if (change.sections != 0) {
        updateSidebar();
    }
    if (change.view) {
        groups_->reload();
    } else if (change.rows) {
        groups_->update(change.domains);
    } else if (change.domains.size() > kManyRows) {
        // Many marks at once (lists changed elsewhere): one redraw of them all.
        groups_->update({});
        groups_->updateMarks();
    } else if (!change.domains.empty()) {
        groups_->updateRows(change.domains);
    }
    if (change.allMarks) {
        groups_->updateMarks();
    }
    if (change.view || change.selection) {
        showTabSelection();
    }
    applying_ = false;
    // When the notice also carried a selection, showTabSelection already matched the table to the
    // tab; otherwise the table's remaining selection is sent to the tab.
    if (change.rows && !change.selection) {
        // Rows that left the table left its selection too.
        takeTableSelection();
    }
    updateHeader();
    emit stateChanged();
    // std::exchange empties deferred_ before the recursive call, so notices raised during it
    // collect afresh and are applied in turn.
    if (!deferred_.empty()) {
        apply(std::exchange(deferred_, {}));
    }
}

// Treats every table row as changed, as after the inspector closes.
void SourcesView::groupsChanged() {
    DASourcesTab::Change change;
    change.rows = true;
    apply(change);
}

// Walks only the top-level section rows: spacer rows are hidden, smart-rule and saved-search
// sections follow their stored state, and every other section is expanded.
void SourcesView::applyExpandStates() {
    auto& defaults = tab_.browser().defaults();
    for (int row = 0; row < sources_->rowCount(); ++row) {
        const auto index = sources_->index(row, 0);
        const auto& id = sources_->node(index)->identifier;
        if (id == DASourcesTab::kSpacer) {
            sidebar_->setRowHidden(row, {}, true);
            continue;
        }
        const bool foldable = id == DASourcesTab::kSmartCleaningID || id == DASourcesTab::kSavedSearchesID;
        sidebar_->setExpanded(index, !foldable || SourceListItem::expandState(defaults, id));
    }
}

// reloading_ keeps the selection made below from reaching sourceClicked as a click, and keeps
// expansions from the rebuild out of the defaults.
void SourcesView::updateSidebar() {
    reloading_ = true;
    sources_->update(tab_.sourceList());
    // The screen's view stays the selected node.
    const auto index = sources_->indexOf(tab_.selectedIdentifier(), tab_.selectedTitle());
    // Selecting only when the row is not already selected avoids a needless selectionChanged when
    // the model kept the row.
    if (index.isValid() && !sidebar_->selectionModel()->isSelected(index)) {
        sidebar_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        sidebar_->setCurrentIndex(index);
    }
    reloading_ = false;
}

// With an empty own header only the counts show; in the trash only the own header; otherwise the
// own header, a line break and the counts. Warnings, the action button, the refresh badge and the
// sort indicator follow the tab's state.
void SourcesView::updateHeader() {
    // A view's own header, with the counts below it (the trash has none).
    const QString own = qs(tab_.headerText());
    header_->setText(own.isEmpty()        ? summaryLine()
                     : tab_.inTrashView() ? own
                                          : own + QLatin1Char('\n') + summaryLine());
    QStringList warnings;
    for (const auto& line : tab_.storeWarnings()) {
        warnings << qs(line);
    }
    storeWarning_->setText(warnings.join(QLatin1Char('\n')));
    storeWarning_->setVisible(!warnings.isEmpty());
    const auto& button = tab_.actionButton();
    action_->setText(qs(button.title));
    action_->setEnabled(button.enabled);
    refresh_->setToolTip(qs(tab_.refreshToolTip()));
    refresh_->setIcon(tab_.newCookiesAvailable()
                          ? Icons::withBadge(QIcon::fromTheme(QStringLiteral("view-refresh")), 1)
                          : QIcon::fromTheme(QStringLiteral("view-refresh")));
    const auto& indicator = tab_.sortIndicator();
    // The tab names the sorted column by identifier; the loop maps it to a column number and
    // leaves the indicator alone when no column matches.
    for (int column = 0; column < GroupTableModel::ColumnCount; ++column) {
        if (indicator.column == GroupTableModel::identifier(column)) {
            table_->horizontalHeader()->setSortIndicator(column, indicator.ascending ? Qt::AscendingOrder
                                                                                     : Qt::DescendingOrder);
        }
    }
}

// Domain and cookie counts are those of the table as now shown; the number to clean is the tab's
// badge value.
QString SourcesView::summaryLine() const {
    return tsf("{} domains with {} cookies; {} to clean", groups_->rowCount(), groups_->cookieCount(),
               tab_.badgeValue());
}

// Groups the table does not show (rowOf below 0) are skipped. Example: rows 7, 2, 3 and 4 sort to
// 2, 3, 4, 7 and become two ranges, rows 2 to 4 and row 7 alone, each spanning every column.
void SourcesView::showTabSelection() {
    // Rows next to each other are one range of the selection.
    std::vector<int> rows;
    for (const auto& group : tab_.selection()) {
        if (const int row = groups_->rowOf(group->domain()); row >= 0) {
            rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (std::size_t at = 0; at < rows.size();) {
        std::size_t end = at + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) {
            ++end;
        }
        selection.select(groups_->index(rows[at], 0),
                         groups_->index(rows[end - 1], GroupTableModel::ColumnCount - 1));
        at = end;
    }
    // reloading_ keeps tableSelectionChanged from sending this selection straight back to the tab.
    reloading_ = true;
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    reloading_ = false;
}

// Sends the table's selected rows to the tab as their groups; rows are the table model's rows, one
// group each.
void SourcesView::takeTableSelection() {
    std::vector<DACookieBrowser::Group> selection;
    for (const auto& index : table_->selectionModel()->selectedRows()) {
        selection.push_back(groups_->group(index.row()));
    }
    tab_.setSelection(std::move(selection));
}

// Nothing happens when no node has this identifier and title.
void SourcesView::selectSource(const std::string& identifier, const std::string& title) {
    // One step: the click's reaction may change the list (the rule editor).
    const auto index = sources_->indexOf(identifier, title);
    if (index.isValid()) {
        sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
}

// Ignored during the code's own rebuilds, and unless exactly one index is selected. Identifier and
// title are copied, so they stay valid if the tab's reaction rebuilds the source list and its
// nodes.
void SourcesView::sourceClicked() {
    if (reloading_) {
        return;
    }
    const auto indexes = sidebar_->selectionModel()->selectedIndexes();
    if (indexes.size() != 1) {
        return;
    }
    const auto* node = sources_->node(indexes.front());
    const auto identifier = node->identifier;
    const auto title = node->title;
    // A false return means the tab did not switch, and the untitled rule then opens no editor.
    if (!tab_.selectSource(identifier, title)) {
        return;
    }
    if (identifier == DASourcesTab::kUntitledRuleID) {
        editUntitledRule();
    }
}

// On acceptance with a rule, the rule is saved, the untitled placeholder removed and All Web
// Browsers selected; on rejection only the placeholder is removed; an acceptance that yields no
// rule leaves the placeholder in place.
void SourcesView::editUntitledRule() {
    // The editor is window-modal and answers through its signal: the
    // window's loop keeps running while it is open.
    auto* dialog = new RuleDialog(qs(quillmoor::tr(DASourcesTab::kUntitledRuleName)), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog](int answer) {
        if (const auto rule = dialog->rule(); answer == QDialog::Accepted && rule) {
            tab_.saveSmartRule(*rule);
            tab_.removeSource(DASourcesTab::kUntitledRuleID, quillmoor::tr(DASourcesTab::kUntitledRuleName));
            tab_.selectSource(DASourcesTab::kAllWebBrowsersID, quillmoor::tr("All Web Browsers"));
        } else if (answer != QDialog::Accepted) {
            tab_.removeSource(DASourcesTab::kUntitledRuleID, quillmoor::tr(DASourcesTab::kUntitledRuleName));
        }
    });
    dialog->open();
}

// Does nothing when no stored rule has this name. The original name is captured so the edited rule
// replaces the one it was opened from; a failed replacement shows a warning.
void SourcesView::editSmartRule(const std::string& name) {
    const auto stored = tab_.smartRuleNamed(name);
    if (!stored) {
        return;
    }
    auto* dialog = new RuleDialog(*stored, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog, name](int answer) {
        if (answer != QDialog::Accepted) {
            return;
        }
        if (const auto rule = dialog->rule(); rule && !tab_.replaceSmartRule(name, *rule)) {
            UserInterface::Question question;
            question.message = trf("The rule \"{}\" could not be saved.", rule->name());
            question.informativeText = quillmoor::tr("Another rule may have this name already.");
            question.buttons = {quillmoor::tr("OK")};
            question.style = UserInterface::Style::Warning;
            QtUserInterface::askOnWindowThread(window(), question);
        }
    });
    dialog->open();
}

void SourcesView::tableSelectionChanged() {
    // Changes of the models' own making are taken once they are applied.
    if (reloading_ || applying_) {
        return;
    }
    // Selected unread rows lose their marks: the screen announces them.
    takeTableSelection();
}

void SourcesView::sortClicked(int column) {
    // A column that does not sort keeps the indicator where it was: the
    // screen announces its state either way.
    (void)tab_.sortByColumn(GroupTableModel::identifier(column));
}

// Example: with domains a and b selected, ticking the box of c makes c the only selection, sets
// keep on it and shows that selection in the table; ticking the box of a sets keep on both a and
// b.
void SourcesView::keepToggled(int row, bool keep) {
    // A box ticked outside the selection acts on its own row.
    const auto& group = groups_->group(row);
    const bool inSelection = std::any_of(tab_.selection().begin(), tab_.selection().end(),
                                         [&](const auto& g) { return g->domain() == group->domain(); });
    if (!inSelection) {
        tab_.setSelection({group});
    }
    tab_.setShouldKeep(keep);
    if (!inSelection) {
        showTabSelection();
    }
}

// The tab names the button's action by selector string; emptyTrash: empties the trash, any other
// action cleans.
void SourcesView::actionButtonClicked() {
    if (tab_.actionButton().action == "emptyTrash:") {
        emptyTrash();
    } else {
        clean();
    }
}

// Runs change, then refreshes the screen and calls then. Without WindowTasks all of this happens
// at once on the window thread. Otherwise busy_ is set, the loading page shown and change run on a
// worker under the cleaning lock; the completion, on the window thread, applies every notice
// gathered meanwhile and calls then unless the lock was refused. A call made while busy is
// dropped.
void SourcesView::runChange(std::function<void()> change, std::function<void()> then) {
    auto* tasks = WindowTasks::shared();
    if (busy_) {
        return;
    }
    if (tasks == nullptr) {
        change();
        reloadAll();
        if (then) {
            then();
        }
        return;
    }
    busy_ = true;
    tab_.beginWorkerChange();
    loadingText_->setText(ts("Changing the cookies of your web browsers ..."));
    showLoading(true);
    emit stateChanged();
    // One writer at a time, whichever process: the worker waits (a bounded
    // time) for a cleaning a command or a schedule runs; the window never does.
    auto refused = std::make_shared<bool>(false);
    tasks->run(
        this,
        [change = std::move(change), refused](const WindowTasks::Task&) {
            const auto lock = DACleaningLock::acquire(cookies::Environment::current());
            if (!lock) {
                *refused = true;
                return;
            }
            change();
        },
        [this, then = std::move(then), refused] {
            // busy_ and the loading page are cleared first, since apply defers every notice while
            // busy_ is set.
            busy_ = false;
            showLoading(false);
            {
                // The worker's notices are taken under the mutex the observer writes them with,
                // then merged with those deferred on the window thread.
                std::lock_guard lock(workerChangeMutex_);
                deferred_.merge(std::exchange(workerChange_, {}));
            }
            apply(std::exchange(deferred_, {}));
            // What the preferences and lists changed meanwhile, now.
            tab_.endWorkerChange();
            table_->setFocus();
            emit changeFinished();
            // The alert comes after the screen is updated; then is skipped because nothing was
            // changed.
            if (*refused) {
                DAAlert::alertWithMessageText(tab_.browser().userInterface(),
                                              quillmoor::tr("Nothing was changed."),
                                              quillmoor::tr("Another cleaning of your browsers' cookies is "
                                                            "still running. Please try again when it "
                                                            "has finished."),
                                              true);
                return;
            }
            if (then) {
                then();
            }
        });
}

// The changes are moved into the lambda, which runs them on the worker through runChange.
void SourcesView::rewriteCookies(std::vector<DACookieRewrite::Change> changes, std::function<void()> then) {
    runChange([this, changes = std::move(changes)] { tab_.rewriteCookies(changes); }, std::move(then));
}

// The domain is filled in only when exactly one group is selected; an accepted dialog that yields
// a change writes it through runChange.
void SourcesView::addCookie() {
    auto browsers = CookieEditDialog::writableBrowsers(tab_.browser());
    const auto selection = tab_.selection();
    const QString domain = selection.size() == 1 ? qs(selection.front()->domain()) : QString();
    auto* dialog = new CookieEditDialog(std::move(browsers), domain, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const auto& change = dialog->change()) {
            rewriteCookies({*change});
        }
    });
    dialog->open();
}

// The dialog calls counter with a limit and the tracking-only choice to show how many cookies
// would change: it gathers every cookie of every group read, works out which are spared from the
// list statuses (and the filter when tracking only), and counts the changes that result.
void SourcesView::limitCookieLifetimes() {
    auto& browser = tab_.browser();
    const long days = browser.defaults().integerForKey(DACookieLifetimeCap::kCookieLifetimeCapDays);
    // Counted over the cookies as they were read, off the window thread.
    auto counter = [&browser](int limit, bool trackingOnly) -> std::size_t {
        std::vector<cookies::DAHTTPCookie> all;
        for (const auto& group : browser.groups()) {
            all.insert(all.end(), group->cookies().begin(), group->cookies().end());
        }
        const auto spared = DACookieLifetimeCap::sparing(DACookieList(browser.store()).allStatuses(),
                                                         trackingOnly ? &browser.filter() : nullptr);
        return DACookieLifetimeCap::changes(all, limit, cookies::Date::now(), spared).size();
    };
    // The stored cap is the starting value; a stored value of 0 or less starts the dialog at 30
    // days.
    auto* dialog = new LifetimeCapDialog(static_cast<int>(days > 0 ? days : 30), counter, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const int limit = dialog->days();
        const bool trackingOnly = dialog->trackingOnly();
        runChange([this, limit, trackingOnly] {
            // The stores are read again: the limit holds for what they hold now.
            auto& cookieBrowser = tab_.browser();
            const auto spared =
                DACookieLifetimeCap::sparing(DACookieList(cookieBrowser.store()).allStatuses(),
                                             trackingOnly ? &cookieBrowser.filter() : nullptr);
            std::vector<std::string> unreadable;
            const auto changes = DACookieLifetimeCap::changesInStores(
                cookieBrowser.filterModules(), limit, cookies::Date::now(), spared, unreadable);
            tab_.rewriteCookies(changes);
        });
    });
    dialog->open();
}

// These writing actions all go through runChange, so each runs on the worker and is dropped while
// another change is in progress.
void SourcesView::clean() {
    runChange([this] { tab_.clean(); });
}

// Ignored while busy_ is set; otherwise the tab reads the cookies again.
void SourcesView::refresh() {
    if (busy_) {
        return;
    }
    tab_.refresh();
}

void SourcesView::trashSelection() {
    runChange([this] { tab_.trashSelection(); });
}

void SourcesView::restoreSelection() {
    // Loops over a copy of the selection taken at the start, so restores that change the tab's
    // selection do not disturb the loop.
    runChange([this] {
        const auto selection = tab_.selection();
        for (const auto& group : selection) {
            tab_.restoreFromTrash(group->domain());
        }
    });
}

void SourcesView::emptyTrash() {
    runChange([this] { tab_.emptyTrash(); });
}

void SourcesView::undo() {
    runChange([this] { tab_.undo(); });
}

void SourcesView::copySelectionTo(long browserID) {
    runChange([this, browserID] { (void)tab_.copySelectionToBrowser(browserID); });
}

// Lists every copy target except the browser now shown; the submenu is disabled while busy, with
// nothing selected, or when no other target exists.
void SourcesView::addCopyMenu(QMenu& menu) {
    auto* copyMenu = menu.addMenu(ts("Copy to"));
    const auto shown = tab_.shownBrowserID();
    for (const auto& target : tab_.copyTargets()) {
        if (shown != target.browserID) {
            copyMenu->addAction(qs(target.name), this,
                                [this, id = target.browserID] { copySelectionTo(id); });
        }
    }
    copyMenu->setEnabled(!busy_ && !tab_.selection().empty() && !copyMenu->isEmpty());
}

// Unlike the writing actions, these forward straight to the tab on the window thread, without
// runChange.
void SourcesView::addToList(int listStatus) {
    tab_.addSelectionToList(listStatus);
}

void SourcesView::findSimilar() {
    (void)tab_.findSimilar();
}

void SourcesView::visit() {
    tab_.visitSelection();
}

void SourcesView::scanLogins() {
    tab_.scanLoginCookies();
}

void SourcesView::markAllAsRead() {
    tab_.markAllAsRead();
}

// Selecting the untitled rule reaches sourceClicked, which opens the rule editor when the tab
// accepts the selection.
void SourcesView::createSmartRule() {
    tab_.createSmartRule();
    selectSource(DASourcesTab::kUntitledRuleID, quillmoor::tr(DASourcesTab::kUntitledRuleName));
}

void SourcesView::removeSource(const std::string& identifier, const std::string& title) {
    tab_.removeSource(identifier, title);
}

// Only for exactly one selected group. The inspector writes its cookie changes through
// rewriteCookies, so they run under runChange as well.
void SourcesView::inspect() {
    if (tab_.selection().size() != 1) {
        return;
    }
    auto* inspector =
        new InspectorWindow(tab_, tab_.selection().front(), this,
                            [this](std::vector<DACookieRewrite::Change> changes, std::function<void()> done) {
                                rewriteCookies(std::move(changes), std::move(done));
                            });
    inspector->setAttribute(Qt::WA_DeleteOnClose);
    // What the inspector removed or listed, once it is closed.
    connect(inspector, &QDialog::finished, this, [this] { groupsChanged(); });
    inspector->open();
}

// Rules can be edited or removed, searches removed and the trash emptied when it holds anything;
// any other node gets a profile menu only when the tab lists profiles for the browser with that
// title, and no menu at all otherwise.
void SourcesView::showSourceMenu(const QPoint& position) {
    const auto index = sidebar_->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    const auto* node = sources_->node(index);
    const auto identifier = node->identifier;
    const auto title = node->title;
    QMenu menu(this);
    if (identifier == DASourcesTab::kSmartRuleID) {
        menu.addAction(qs(quillmoor::tr("Edit Rule ...")), this, [this, title] { editSmartRule(title); });
        menu.addAction(ts("Remove Rule ..."), this,
                       [this, identifier, title] { removeSource(identifier, title); });
    } else if (identifier == DASourcesTab::kSearchObjectID) {
        menu.addAction(ts("Remove Search ..."), this,
                       [this, identifier, title] { removeSource(identifier, title); });
    } else if (identifier == DASourcesTab::kTrashID) {
        menu.addAction(ts("Empty Trash ..."), this, &SourcesView::emptyTrash)
            ->setEnabled(tab_.trashCount() > 0);
    } else {
        const auto profiles = tab_.profilesOfBrowser(title);
        if (profiles.empty()) {
            return;
        }
        auto* submenu = menu.addMenu(ts("Active Profile ..."));
        for (const auto& profile : profiles) {
            auto* item = submenu->addAction(qs(profile.displayName));
            item->setCheckable(true);
            item->setChecked(profile.active);
            // The program is relaunched only when the tab's chooseProfile returns true.
            connect(item, &QAction::triggered, this, [this, title, folder = profile.folder] {
                if (tab_.chooseProfile(title, folder)) {
                    relaunchProgram();
                }
            });
        }
        menu.addSeparator();
        // Opens each profile folder of that browser with the desktop's handler for local files.
        menu.addAction(ts("Manage Profiles ..."), this, [this, title] {
            for (const auto& folder : tab_.profileFolders(title)) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(qs(folder.string())));
            }
        });
    }
    // exec runs a nested event loop until the menu closes; the click position is mapped from
    // viewport to screen coordinates.
    menu.exec(sidebar_->viewport()->mapToGlobal(position));
}

// In the trash view only restore and empty are offered; elsewhere each item is enabled by asking
// the tab to validate its action selector.
void SourcesView::showTableMenu(const QPoint& position) {
    QMenu menu(this);
    if (tab_.inTrashView()) {
        menu.addAction(ts("Put back ..."), this, &SourcesView::restoreSelection)
            ->setEnabled(tab_.validateMenuItem("restoreObjectFromTrash:"));
        menu.addSeparator();
        menu.addAction(ts("Empty Trash ..."), this, &SourcesView::emptyTrash)
            ->setEnabled(tab_.validateMenuItem("emptyTrash:"));
    } else {
        const auto add = [&](const std::string& title, const char* action, auto slot) {
            menu.addAction(qs(title), this, slot)->setEnabled(tab_.validateMenuItem(action));
        };
        add(::quillmoor::tr("Inspect Domain ..."), "inspectDomain:", [this] { inspect(); });
        add(::quillmoor::tr("Visit Domain"), "visitDomain:", [this] { visit(); });
        add(::quillmoor::tr("Find Similar Domains"), "findSimilar:", [this] { findSimilar(); });
        menu.addSeparator();
        addCopyMenu(menu);
        menu.addSeparator();
        add(::quillmoor::tr("Add to Keeplist"),
            "addDomainToKeeplist:", [this] { addToList(DACookieList::kKeeplist); });
        add(::quillmoor::tr("Add to Blacklist"),
            "addDomainToBlacklist:", [this] { addToList(DACookieList::kBlacklist); });
        menu.addSeparator();
        add(::quillmoor::tr("Move to Trash"), "trashObject:", [this] { trashSelection(); });
    }
    menu.exec(table_->viewport()->mapToGlobal(position));
}

// Delete and Backspace trash the table's selection outside the trash view; on the sidebar they
// remove the current source and move to the row that took its place. Every other key and event
// falls through to QWidget.
bool SourcesView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool deleteKey = key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
    if (!deleteKey) {
        return QWidget::eventFilter(watched, event);
    }
    // In the trash view the key is not handled here and goes on to the table.
    if (watched == table_ && !tab_.inTrashView()) {
        trashSelection();
        return true;
    }
    if (watched == sidebar_) {
        const auto index = sidebar_->currentIndex();
        if (index.isValid()) {
            const auto* node = sources_->node(index);
            // Row and parent are read before the removal, which may rebuild the model. Example:
            // removing row 1 of three searches makes current the search that moves up into row 1;
            // removing the only one selects All Web Browsers.
            const int row = index.row();
            const auto parentIndex = index.parent();
            removeSource(node->identifier, node->title);
            // The next row is selected (the third row, all browsers, when none is left).
            const auto next = sources_->index(row, 0, parentIndex);
            if (next.isValid()) {
                sidebar_->setCurrentIndex(next);
            } else {
                selectSource(DASourcesTab::kAllWebBrowsersID, quillmoor::tr("All Web Browsers"));
            }
        }
        // The sidebar consumes the key even when no row is current.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmoor::gui
