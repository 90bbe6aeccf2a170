#pragma once

#include "DASourcesTab.h"

#include <QWidget>

#include <mutex>

#include <functional>

#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;
class QTableView;
class QStackedWidget;
class QProgressBar;

namespace quillmoor::gui {

class SourceListModel;
class GroupTableModel;
class ColumnWidths;

// The cookie browser's screen: the source list, the header line with its
// action button and the refresh button, and the table of domain groups. It
// shows the screen controller's state and hands every user action to it;
// the changes the controller announces are applied to the models as the
// rows they touched, so the selection and the current row stay.
class SourcesView : public QWidget {
    Q_OBJECT
  public:
    // The screen must outlive the view.
    SourcesView(DASourcesTab& tab, QWidget* parent = nullptr);
    ~SourcesView() override;

    // While the browsers' stores are read, a progress line instead of the lists.
    void showLoading(bool loading);
    // Whether a change of the stores runs on a worker: the screen's state is
    // the worker's until it ends, and the view does not touch it meanwhile.
    bool busy() const { return busy_; }
    // Shows the screen controller's state whole (the loaded screen).
    void reloadAll();
    // Applies a change the screen controller announced.
    void apply(const DASourcesTab::Change& change);
    // The groups changed outside the screen's own actions (site icons, the
    // inspector, an import): the rows are compared again.
    void groupsChanged();

    QTreeView* sourceList() const { return sidebar_; }
    QTableView* table() const { return table_; }
    QPushButton* actionButton() const { return action_; }
    QToolButton* refreshButton() const { return refresh_; }
    SourceListModel* sourceModel() const { return sources_; }
    GroupTableModel* groupModel() const { return groups_; }
    ColumnWidths* columnWidths() const { return columnWidths_; }

    // The screen's actions, as menus, buttons and keys call them.
    void clean();
    void refresh();
    void trashSelection();
    void restoreSelection();
    void emptyTrash();
    void undo();
    // Copies the selected domains' cookies into the browser's store.
    void copySelectionTo(long browserID);
    void addToList(int listStatus);
    void findSimilar();
    void visit();
    void scanLogins();
    void markAllAsRead();
    void createSmartRule();
    // Opens the rule editor on a stored rule and puts the edited rule in its place.
    void editSmartRule(const std::string& name);
    void removeSource(const std::string& identifier, const std::string& title);
    void inspect();
    // Opens the dialog that adds a cookie to a browser's store.
    void addCookie();
    // Opens the dialog that limits the lifetimes of long-lived cookies.
    void limitCookieLifetimes();
    // Selects a node of the source list, as a click does.
    void selectSource(const std::string& identifier, const std::string& title);

  signals:
    // Something the menus and the window's status line show has changed.
    void stateChanged();
    // A change of the stores run on a worker has ended and is shown.
    void changeFinished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeSidebar();
    QWidget* makeTablePane();
    void sourceClicked();
    void tableSelectionChanged();
    void sortClicked(int column);
    void keepToggled(int row, bool keep);
    void showSourceMenu(const QPoint& position);
    void showTableMenu(const QPoint& position);
    // "Copy to" with one entry per other browser whose store can be written.
    void addCopyMenu(QMenu& menu);
    void actionButtonClicked();
    void editUntitledRule();
    // Selects the rows of the screen's selection.
    void showTabSelection();
    // Hands the rows selected in the table to the screen.
    void takeTableSelection();
    void updateSidebar();
    void updateHeader();
    // What the table lists, when the view has no header text of its own.
    QString summaryLine() const;
    void applyExpandStates();
    // Runs a change of the stores (cleaning, trash, undo, an edit) on a
    // worker, the lists hidden meanwhile; redraws when it ends, then runs
    // `then`.
    void runChange(std::function<void()> change, std::function<void()> then = {});
    // Edits or adds cookies as one undoable change, on a worker.
    void rewriteCookies(std::vector<DACookieRewrite::Change> changes, std::function<void()> then = {});

    DASourcesTab& tab_;
    SourceListModel* sources_;
    GroupTableModel* groups_;
    QStackedWidget* pages_;
    QProgressBar* loadingBar_;
    QTreeView* sidebar_;
    QTableView* table_;
    QLabel* header_;
    QPushButton* action_;
    QToolButton* refresh_;
    QLabel* loadingText_;
    // What the stores could not give (the screen's store warnings).
    QLabel* storeWarning_ = nullptr;
    ColumnWidths* columnWidths_ = nullptr;
    bool reloading_ = false;
    bool busy_ = false;
    // A change announced while one is applied (or while a worker runs one)
    // waits for it.
    bool applying_ = false;
    DASourcesTab::Change deferred_;
    // What a change run on a worker announced there.
    std::mutex workerChangeMutex_;
    DASourcesTab::Change workerChange_;
};

} // namespace quillmoor::gui
