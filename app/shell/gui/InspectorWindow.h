#pragma once

#include "DACookieRewrite.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace quillmoor {
class DAInspectorViewController;
class DASourcesTab;
class DASourceTabItem;
} // namespace quillmoor

namespace quillmoor::gui {

// The inspector of one domain group: its facts, its cookies (tracking ones
// in red, details in the tool tips), the status line, and the buttons to
// remove cookies, put the domain on a list, visit the site or show a cookie's
// file. The facts and the server check are gathered off the window's thread;
// the space bar closes it, and it closes by itself when no cookie is left.
class InspectorWindow : public QDialog {
  public:
    // Runs edits of cookies as one undoable change, then `done` on the
    // window thread.
    using Rewrite = std::function<void(std::vector<DACookieRewrite::Change>, std::function<void()> done)>;

    // Without `rewrite` the inspector offers no editing.
    InspectorWindow(DASourcesTab& tab, std::shared_ptr<const DASourceTabItem> group,
                    QWidget* parent = nullptr, Rewrite rewrite = {});
    ~InspectorWindow() override;

    DAInspectorViewController& controller() { return *controller_; }
    bool ready() const;
    QTableWidget* factsTable() const { return facts_; }
    QTableWidget* cookiesTable() const { return cookies_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* removeAllButton() const { return removeAll_; }
    QPushButton* keeplistButton() const { return keeplist_; }
    QPushButton* blacklistButton() const { return blacklist_; }
    QPushButton* visitButton() const { return visit_; }
    QPushButton* showInFolderButton() const { return showInFolder_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* addButton() const { return add_; }
    // Opens the editor on a cookie row, or the dialog for a new cookie of
    // the domain.
    void editCookie(std::size_t row);
    void addCookie();

  protected:
    // The space bar closes the inspector, also from its tables.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void reload();
    void validateButtons();
    std::optional<std::size_t> selectedRow() const;
    // After a change: shows the new state, or closes when nothing is left.
    void changed(bool done);
    // Runs a removal of the controller's on a worker, then shows its end.
    void removeOnWorker(std::function<bool(DAInspectorViewController&)> removal);
    // Hands a change to the screen, the buttons waiting for its end.
    void rewrite(const DACookieRewrite::Change& change);

    DASourcesTab& tab_;
    std::shared_ptr<DAInspectorViewController> controller_;
    bool removing_ = false;
    QStackedWidget* pages_;
    QLabel* title_;
    QTableWidget* facts_;
    QTableWidget* cookies_;
    QLabel* statusIcon_;
    QLabel* status_;
    QPushButton* remove_;
    QPushButton* removeAll_;
    QPushButton* keeplist_;
    QPushButton* blacklist_;
    QPushButton* visit_;
    QPushButton* showInFolder_;
    QPushButton* edit_;
    QPushButton* add_;
    Rewrite rewrite_;
};

} // namespace quillmoor::gui
