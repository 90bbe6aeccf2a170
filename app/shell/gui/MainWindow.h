#pragma once

#include "DASourcesTab.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace cookies {
class UserDefaults;
}

namespace quillmoor::gui {

class SourcesView;

// The main window: the toolbar with the five screens and their badges, the
// search field with its options menu, the definitions status line, the
// menus (enabled as the current screen and the program say), and the
// cookie browser's screen in the middle.
class MainWindow : public QMainWindow {
  public:
    static constexpr const char* kMainWindowFrame = "kMainWindowFrame";
    static constexpr const char* kSourcesTab = "Sources";

    // What the window asks of the program beyond the screen.
    struct Program {
        // Whether the program may end now (the trash question).
        std::function<bool()> mayQuit;
        // Opens a file of the program's kinds; answers whether it was taken.
        std::function<void(const QString& path)> openFile;
        // Whether the previous version's data can be migrated, and doing it.
        std::function<bool()> migrationAvailable;
        std::function<void()> migrate;
        // The definitions status: whether newer definitions are needed, and their version.
        std::function<bool()> definitionsUpdateRequired;
        std::function<std::string()> definitionsVersion;
        // The preferences window, and the panels that export or import the
        // user's lists; their menu items are disabled while unset.
        std::function<void()> showPreferences;
        std::function<void()> exportLists;
        std::function<void()> importLists;
    };

    // A screen of the toolbar besides the cookie browser's: its view, and
    // what to do each time it becomes the current screen.
    struct Screen {
        QWidget* view = nullptr;
        std::function<void()> shown;
    };

    MainWindow(DASourcesTab& tab, cookies::UserDefaults& defaults, Program program,
               QWidget* parent = nullptr);

    SourcesView* sourcesView() const { return sources_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* searchOptionsButton() const { return searchOptions_; }
    QLabel* definitionsLine() const { return definitions_; }
    // The menu item of an action name ("clean:", "undo:" ...).
    QAction* menuAction(const std::string& action) const;
    QAction* tabAction(const QString& identifier) const;
    // Adds the screen of a toolbar tab (the window owns the view).
    void addScreen(const QString& identifier, Screen screen);
    // The controller of an added screen answers menu items while the screen
    // is current (enabled and titled by it); `perform` runs the ones it answers.
    void setScreenController(const QString& identifier, DAScreenController* controller,
                             std::function<void(const std::string& action)> perform);
    // The identifier of the current screen ("Sources" ...).
    QString currentScreen() const;
    // Makes the screen of a tab current, as a click on the tab does.
    void showScreen(const QString& identifier);
    // Opens a file chosen in the open panel (or handed over by the desktop).
    void openFile(const QString& path);
    // Runs the search now (the field waits a moment after each key).
    void searchNow();

    // The screen's loading run is over: show its lists.
    void screenLoaded();
    // Enables and relabels every menu item for the current state.
    void validateMenuItems();
    void updateDefinitionsLine();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Files and folder bundles (a .qmplugin) dropped on the window are
    // opened as File > Open opens them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenus();
    void buildToolbar();
    void buildSearchField();
    QAction* addMenuAction(QMenu* menu, const QString& title, const std::string& action,
                           const QKeySequence& shortcut, std::function<void()> run);
    bool validate(const std::string& action) const;
    // The current screen's controller, when another screen than the cookie
    // browser's is current and has one.
    DAScreenController* currentController() const;
    void selectTab(QAction* tab);
    void badgeChanged(long value);
    void saveSearch();
    void openFileChosen();
    // The program's version and the cookie definitions in use.
    void showAbout();
    void restoreFrame();
    void saveFrame();
    std::vector<int> searchOptions() const;

    DASourcesTab& tab_;
    cookies::UserDefaults& defaults_;
    Program program_;
    SourcesView* sources_;
    QLineEdit* search_ = nullptr;
    QToolButton* searchOptions_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
    QTimer* searchDelay_ = nullptr;
    QLabel* definitions_ = nullptr;
    QLabel* status_ = nullptr;
    QActionGroup* tabs_ = nullptr;
    QAction* currentTab_ = nullptr;
    QStackedWidget* screens_ = nullptr;
    std::map<QString, Screen> extraScreens_;
    struct ScreenController {
        DAScreenController* controller = nullptr;
        std::function<void(const std::string& action)> perform;
    };
    std::map<QString, ScreenController> controllers_;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QString> titles_;
    // The screen is prepared on another thread until it has loaded.
    bool loaded_ = false;
};

} // namespace quillmoor::gui
