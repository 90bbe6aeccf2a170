/*
 * Builds the main window and keeps it in step with the program's state. A stacked widget holds the
 * cookie browser's view and any screens added later, and a toolbar of exclusive, checkable tab
 * actions switches between them. A delayed search field passes the term and the checked options to
 * the sources tab. Each menu item is registered under an action name, and validateMenuItems works
 * out its enabled state and label from validate, the current screen's controller and the loaded_
 * flag. Until screenLoaded runs, nearly everything is disabled; badge changes from the preparing
 * thread are posted back to the window thread.
 */
#include "MainWindow.h"

#include "Bundle.h"
#include "DACookieList.h"
#include "DATranslation.h"
#include "Icons.h"
#include "Log.h"
#include "MessageBoxes.h"
#include "PlainText.h"
#include "QtUserInterface.h"
#include "SourcesView.h"
#include "UserDefaults.h"

#include "OpenPanel.h"
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <fmt/format.h>

#include <sstream>

namespace quillmoor::gui {

namespace {

// Converts a std::string, read as UTF-8, into a QString for Qt widgets.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// One toolbar tab. Its identifier is stored as the action's data and is the key used by tabAction,
// extraScreens_ and controllers_. An untranslated entry shows the identifier itself as its title.
struct TabEntry {
    const char* identifier;
    const char* themeIcon;
    bool translated;
};

// The five screens in toolbar order.
const TabEntry kTabs[] = {
    {"Home", "go-home", false},
    {"Schedule", "appointment-soon", true},
    {"Maintain", "applications-utilities", true},
    {"Sources", "folder", true},
    {"Statistics", "x-office-spreadsheet", true},
};

} // namespace

// The stack's first widget is sources_, so the cookie browser is shown at start, which matches the
// tab checked in buildToolbar.
MainWindow::MainWindow(DASourcesTab& tab, cookies::UserDefaults& defaults, Program program, QWidget* parent)
    : QMainWindow(parent), tab_(tab), defaults_(defaults), program_(std::move(program)),
      sources_(new SourcesView(tab)) {
    setWindowTitle(QStringLiteral("Quillmoor"));
    setWindowIcon(Icons::application());
    setAcceptDrops(true);
    screens_ = new QStackedWidget;
    screens_->addWidget(sources_);
    setCentralWidget(screens_);
    // These must run before validateMenuItems below, which reads tabs_, search_, searchOptions_
    // and every entry of actions_.
    buildToolbar();
    buildSearchField();
    buildMenus();
    definitions_ = new QLabel;
    definitions_->setAccessibleName(qs(quillmoor::tr("Cookie definitions")));
    // The status line names the selected source: a profile, rule or saved search.
    status_ = plainLabel();
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(definitions_);
    updateDefinitionsLine();
    connect(sources_, &SourcesView::stateChanged, this, &MainWindow::validateMenuItems);
    // The badge may change on the thread preparing the screen.
    tab_.setBadgeObserver([this](long value) {
        QMetaObject::invokeMethod(
            this, [this, value] { badgeChanged(value); }, Qt::QueuedConnection);
    });
    // The list shows its loading state, and validate offers only Quit, until screenLoaded sets
    // loaded_.
    sources_->showLoading(true);
    validateMenuItems();
    // Falls back to 980×640 when no usable frame has been saved.
    restoreFrame();
}

// Each tab keeps its identifier in data() and its plain icon in the "baseIcon" property. This lets
// badgeChanged draw each new badge onto the original icon rather than onto one that already
// carries a badge.
void MainWindow::buildToolbar() {
    auto* toolbar = addToolBar(qs(quillmoor::tr("Screens")));
    toolbar->setObjectName(QStringLiteral("screens"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(28, 28));
    // With an exclusive group, checking one tab unchecks the others; selectTab re-checks
    // currentTab_ when a switch fails.
    tabs_ = new QActionGroup(this);
    tabs_->setExclusive(true);
    for (const auto& entry : kTabs) {
        const QString title =
            entry.translated ? qs(quillmoor::tr(entry.identifier)) : QString::fromLatin1(entry.identifier);
        auto* action = toolbar->addAction(QIcon::fromTheme(QString::fromLatin1(entry.themeIcon)), title);
        action->setCheckable(true);
        action->setData(QString::fromLatin1(entry.identifier));
        action->setProperty("baseIcon", QVariant::fromValue(action->icon()));
        tabs_->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { selectTab(action); });
    }
    // kSourcesTab must match an entry of kTabs, because the result is used without a null check.
    currentTab_ = tabAction(QString::fromLatin1(kSourcesTab));
    currentTab_->setChecked(true);
}

// A linear scan over the tab actions. It returns null for an unknown identifier, which showScreen
// relies on to do nothing.
QAction* MainWindow::tabAction(const QString& identifier) const {
    for (auto* action : tabs_->actions()) {
        if (action->data().toString() == identifier) {
            return action;
        }
    }
    return nullptr;
}

// Adding the view to the stack makes it a child of the window. selectTab looks up the entry when
// its tab is chosen.
void MainWindow::addScreen(const QString& identifier, Screen screen) {
    screens_->addWidget(screen.view);
    extraScreens_[identifier] = std::move(screen);
}

QString MainWindow::currentScreen() const {
    return currentTab_->data().toString();
}

// The action is checked first because a programmatic call has no click to check it. selectTab then
// either keeps that check or moves it back.
void MainWindow::showScreen(const QString& identifier) {
    if (auto* action = tabAction(identifier)) {
        action->setChecked(true);
        selectTab(action);
    }
}

// There are three outcomes: the cookie browser's view, an added screen (whose shown callback runs
// each time it becomes current), or an error for a tab with no screen. Choosing the tab that is
// already current returns early, so shown does not run twice.
void MainWindow::selectTab(QAction* action) {
    if (action == currentTab_) {
        return;
    }
    const QString identifier = action->data().toString();
    if (identifier == QLatin1String(kSourcesTab)) {
        currentTab_ = action;
        screens_->setCurrentWidget(sources_);
        validateMenuItems();
        return;
    }
    const auto screen = extraScreens_.find(identifier);
    if (screen != extraScreens_.end()) {
        currentTab_ = action;
        screens_->setCurrentWidget(screen->second.view);
        if (screen->second.shown) {
            screen->second.shown();
        }
        validateMenuItems();
        return;
    }
    // A screen that is not there says so, and the current screen stays.
    const QString title = action->text();
    UserInterface::Question question;
    question.message =
        trf("The \"{}\" tab is unavailable. Please reinstall Quillmoor and try again.", title.toStdString());
    question.buttons = {quillmoor::tr("OK")};
    question.style = UserInterface::Style::Critical;
    QtUserInterface::askOnWindowThread(this, question);
    cookies::Log::line(
        fmt::format("[FATAL ERROR] Failed to load content view for tab \"{}\".", title.toStdString()));
    // The exclusive group has already moved the check to the clicked tab; checking currentTab_
    // again puts it back on the screen still on view.
    currentTab_->setChecked(true);
}

// With a value of 12, the tooltip reads the tab's title followed by "(12 domains to clean)". A
// value of 0 or less leaves the bare title.
void MainWindow::badgeChanged(long value) {
    // The badge is the cookie browser's, shown on its tab whichever is current.
    auto* sourcesTab = tabAction(QString::fromLatin1(kSourcesTab));
    // Reading the stored base icon, not icon(), keeps badges from piling up as the value changes.
    const auto base = sourcesTab->property("baseIcon").value<QIcon>();
    sourcesTab->setIcon(Icons::withBadge(base, value));
    sourcesTab->setToolTip(
        value > 0 ? qs(quillmoor::tr("%1 (%2 domains to clean)")).arg(sourcesTab->text()).arg(value)
                  : sourcesTab->text());
}

// The expanding spacer pushes the options button and the field to the right end of this second
// toolbar.
void MainWindow::buildSearchField() {
    auto* toolbar = addToolBar(qs(quillmoor::tr("Search")));
    toolbar->setObjectName(QStringLiteral("search"));
    toolbar->setMovable(false);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    searchOptions_ = new QToolButton;
    searchOptions_->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    searchOptions_->setText(qs(quillmoor::tr("Search Options")));
    searchOptions_->setAccessibleName(qs(quillmoor::tr("Search Options")));
    searchOptions_->setPopupMode(QToolButton::InstantPopup);
    optionsMenu_ = new QMenu(searchOptions_);
    // Each option's tag is its index in this array and is what searchOptions passes on. Domain
    // starts checked, and the options are not exclusive. Toggling one searches at once, without
    // the delay.
    const char* const options[] = {"Domain", "Cookie Name", "Cookie Value"};
    for (int tag = 0; tag < 3; ++tag) {
        auto* option = optionsMenu_->addAction(qs(quillmoor::tr(options[tag])));
        option->setCheckable(true);
        option->setChecked(tag == 0);
        option->setData(tag);
        connect(option, &QAction::toggled, this, [this] { searchNow(); });
    }
    searchOptions_->setMenu(optionsMenu_);

    search_ = new QLineEdit;
    search_->setPlaceholderText(qs(quillmoor::tr("Search")));
    search_->setAccessibleName(qs(quillmoor::tr("Search")));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(240);
    search_->setMaximumWidth(360);
    // Each keystroke restarts this 300 ms single-shot timer. Typing "abc" quickly therefore runs
    // one search 300 ms after the last key, and Return skips the wait.
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(300);
    connect(searchDelay_, &QTimer::timeout, this, &MainWindow::searchNow);
    connect(search_, &QLineEdit::textChanged, this, [this] {
        searchDelay_->start();
        // Only saving a search depends on the text.
        if (auto* save = menuAction("saveSearch:")) {
            save->setEnabled(validate("saveSearch:"));
        }
    });
    connect(search_, &QLineEdit::returnPressed, this, &MainWindow::searchNow);
    toolbar->addWidget(searchOptions_);
    toolbar->addWidget(search_);
}

// Collects the checked tags in menu order. For example, with Domain and Cookie Value checked the
// result is {0, 2}; it is empty when none is checked.
std::vector<int> MainWindow::searchOptions() const {
    std::vector<int> tags;
    for (auto* option : optionsMenu_->actions()) {
        if (option->isChecked()) {
            tags.push_back(option->data().toInt());
        }
    }
    return tags;
}

// Stopping the timer first keeps a pending delayed run from repeating a search already started by
// Return or an option toggle. While the screen is not loaded or is busy, the request is dropped,
// and nothing here replays it later.
void MainWindow::searchNow() {
    searchDelay_->stop();
    if (!loaded_ || sources_->busy()) {
        return;
    }
    // The screen announces what the search changed.
    tab_.searchFieldDidUpdateWithTerm(search_->text().toStdString(), searchOptions());
}

// clear() emits textChanged, which starts the delay timer. The direct searchNow stops that timer
// and runs the empty search at once.
void MainWindow::saveSearch() {
    tab_.endSearchOperation();
    search_->clear();
    searchNow();
}

// Each item is recorded under its action name in actions_ and under its default title in titles_.
// This lets validateMenuItems enable it and restore the title after a controller's replacement
// label. On trigger, a current added screen that answers the action and has a perform callback
// takes it; otherwise run does. Every item is revalidated afterwards.
QAction* MainWindow::addMenuAction(QMenu* menu, const QString& title, const std::string& action,
                                   const QKeySequence& shortcut, std::function<void()> run) {
    auto* item = menu->addAction(title);
    item->setShortcut(shortcut);
    item->setData(qs(action));
    connect(item, &QAction::triggered, this, [this, action, run = std::move(run)] {
        // The current screen takes the items it answers.
        const auto screen = controllers_.find(currentScreen());
        if (screen != controllers_.end() && screen->second.controller->respondsToAction(action) &&
            screen->second.perform) {
            screen->second.perform(action);
        } else {
            run();
        }
        validateMenuItems();
    });
    actions_[action] = item;
    titles_[action] = title;
    return item;
}

// The action names, all ending in ":", are the keys that validate, the sources tab and screen
// controllers answer to.
void MainWindow::buildMenus() {
    auto* file = menuBar()->addMenu(qs(quillmoor::tr("&File")));
    addMenuAction(file, qs(quillmoor::tr("Open ...")), "open:", QKeySequence::Open,
                  [this] { openFileChosen(); });
    addMenuAction(file, qs(quillmoor::tr("Save Search")), "saveSearch:", QKeySequence::Save,
                  [this] { saveSearch(); });
    file->addSeparator();
    addMenuAction(file, qs(quillmoor::tr("Import ...")), "import:", {}, [this] { program_.importLists(); });
    addMenuAction(file, qs(quillmoor::tr("Export ...")), "export:", {}, [this] { program_.exportLists(); });
    addMenuAction(file, qs(quillmoor::tr("Migrate ...")), "migrate:", {}, [this] {
        if (program_.migrate) {
            program_.migrate();
        }
    });
    file->addSeparator();
    // Quitting ends the program even while another window of it (a start
    // notice, the inspector) is still open.
    addMenuAction(file, qs(quillmoor::tr("Quit Quillmoor")), "quitQuillmoor:", QKeySequence::Quit, [this] {
        // close() goes through closeEvent, so when mayQuit refuses, the window stays open and the
        // program keeps running.
        if (close()) {
            QCoreApplication::quit();
        }
    });

    auto* edit = menuBar()->addMenu(qs(quillmoor::tr("&Edit")));
    addMenuAction(edit, qs(quillmoor::tr("Undo")), "undo:", QKeySequence::Undo, [this] { sources_->undo(); });
    edit->addSeparator();
    addMenuAction(edit, qs(quillmoor::tr("Find")), "find:", QKeySequence::Find, [this] {
        search_->setFocus();
        search_->selectAll();
    });
    edit->addSeparator();
    addMenuAction(edit, qs(quillmoor::tr("Preferences ...")), "showPreferences:", QKeySequence::Preferences,
                  [this] { program_.showPreferences(); });

    auto* cookies = menuBar()->addMenu(qs(quillmoor::tr("&Cookies")));
    addMenuAction(cookies, qs(quillmoor::tr("Clean Cookies")), "clean:", QKeySequence(Qt::CTRL | Qt::Key_K),
                  [this] { sources_->clean(); });
    addMenuAction(cookies, qs(quillmoor::tr("Refresh Cookies")), "refresh:", QKeySequence::Refresh,
                  [this] { sources_->refresh(); });
    cookies->addSeparator();
    addMenuAction(cookies, qs(quillmoor::tr("Inspect Domain ...")),
                  "inspectDomain:", QKeySequence(Qt::CTRL | Qt::Key_I), [this] { sources_->inspect(); });
    addMenuAction(cookies, qs(quillmoor::tr("Visit Domain")), "visitDomain:", {},
                  [this] { sources_->visit(); });
    addMenuAction(cookies, qs(quillmoor::tr("Find Similar Domains")), "findSimilar:", {},
                  [this] { sources_->findSimilar(); });
    addMenuAction(cookies, qs(quillmoor::tr("Add to Keeplist")),
                  "addDomainToKeeplist:", QKeySequence(Qt::CTRL | Qt::Key_L),
                  [this] { sources_->addToList(DACookieList::kKeeplist); });
    addMenuAction(cookies, qs(quillmoor::tr("Add to Blacklist")),
                  "addDomainToBlacklist:", QKeySequence(Qt::CTRL | Qt::Key_B),
                  [this] { sources_->addToList(DACookieList::kBlacklist); });
    addMenuAction(cookies, qs(quillmoor::tr("Move to Trash")), "trashObject:", QKeySequence::Delete,
                  [this] { sources_->trashSelection(); });
    cookies->addSeparator();
    addMenuAction(cookies, qs(quillmoor::tr("Add Cookie…")), "addCookie:", {},
                  [this] { sources_->addCookie(); });
    addMenuAction(cookies, qs(quillmoor::tr("Limit Cookie Lifetimes…")), "limitCookieLifetimes:", {},
                  [this] { sources_->limitCookieLifetimes(); });
    cookies->addSeparator();
    addMenuAction(cookies, qs(quillmoor::tr("Keeplist Login Domains ...")), "scanLoginCookies:", {},
                  [this] { sources_->scanLogins(); });
    addMenuAction(cookies, qs(quillmoor::tr("Mark All as Read")), "markAllAsRead:", {},
                  [this] { sources_->markAllAsRead(); });
    addMenuAction(cookies, qs(quillmoor::tr("New Smart Rule")), "createSmartRule:", QKeySequence::New,
                  [this] { sources_->createSmartRule(); });
    addMenuAction(cookies, qs(quillmoor::tr("Remove")), "remove:", {},
                  [this] { sources_->removeSource(tab_.selectedIdentifier(), tab_.selectedTitle()); });
    cookies->addSeparator();
    addMenuAction(cookies, qs(quillmoor::tr("Put Back")), "restoreObjectFromTrash:", {},
                  [this] { sources_->restoreSelection(); });
    addMenuAction(cookies, qs(quillmoor::tr("Empty Trash")),
                  "emptyTrash:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete),
                  [this] { sources_->emptyTrash(); });

    auto* view = menuBar()->addMenu(qs(quillmoor::tr("&View")));
    // Back and Forward belong to screens that have a history (Home).
    addMenuAction(view, qs(quillmoor::tr("Back")), "goBack:", QKeySequence::Back, [] {});
    addMenuAction(view, qs(quillmoor::tr("Forward")), "goForward:", QKeySequence::Forward, [] {});
    view->addSeparator();
    // The View menu mirrors the tabs, and each item triggers its tab's action, which leads to
    // selectTab. These items are not in actions_, so validateMenuItems neither enables nor
    // relabels them.
    for (auto* tab : tabs_->actions()) {
        auto* item = view->addAction(tab->text());
        item->setData(QStringLiteral("selectTab:"));
        connect(item, &QAction::triggered, tab, &QAction::trigger);
    }
    auto* help = menuBar()->addMenu(qs(quillmoor::tr("&Help")));
    addMenuAction(help, qs(quillmoor::tr("About Quillmoor")), "orderFrontStandardAboutPanel:", {},
                  [this] { showAbout(); });
    // Revalidating each time a menu opens makes its items reflect the state at that moment.
    for (auto* menu : {file, edit, cookies, view, help}) {
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::validateMenuItems);
    }
    // The "delete" shortcut belongs to the table and the source list, which
    // handle the key themselves.
    actions_["trashObject:"]->setShortcutContext(Qt::WidgetShortcut);
}

// Replaces any earlier controller for the identifier. The window stores the pointer but never
// deletes it, so it must stay valid while registered.
void MainWindow::setScreenController(const QString& identifier, DAScreenController* controller,
                                     std::function<void(const std::string& action)> perform) {
    controllers_[identifier] = {controller, std::move(perform)};
}

// Returns null while the cookie browser, or an added screen with no controller, is current.
DAScreenController* MainWindow::currentController() const {
    const auto screen = controllers_.find(currentScreen());
    return screen == controllers_.end() ? nullptr : screen->second.controller;
}

QAction* MainWindow::menuAction(const std::string& action) const {
    const auto found = actions_.find(action);
    return found == actions_.end() ? nullptr : found->second;
}

// The order of checks matters. The program's file and preference items are decided first, whether
// or not loading is done. Next comes a current controller, then Back and Forward default to off.
// After that, everything but Quit is off while loading or busy, then the program's own rules
// apply, and last the sources tab's rules, only while its screen is current. Items that no rule
// claims are enabled. For example, "export:" with exportLists set but before loading gives false.
bool MainWindow::validate(const std::string& action) const {
    if (action == "open:") {
        return static_cast<bool>(program_.openFile);
    }
    if (action == "showPreferences:") {
        return static_cast<bool>(program_.showPreferences);
    }
    if (action == "import:") {
        return static_cast<bool>(program_.importLists);
    }
    if (action == "export:") {
        return static_cast<bool>(program_.exportLists) && loaded_;
    }
    // Another screen answers its own items, whether or not the cookies are read.
    if (auto* controller = currentController();
        controller != nullptr && controller->respondsToAction(action)) {
        return controller->validateMenuItem(action);
    }
    if (action == "goBack:" || action == "goForward:") {
        return false;
    }
    // While the screen's state is a worker's (loading, a change of the
    // stores), only quitting is offered.
    if (!loaded_ || sources_->busy()) {
        return action == "quitQuillmoor:";
    }
    // The program's own rules come first, then the current screen's.
    if (action == "saveSearch:") {
        return !search_->text().isEmpty();
    }
    if (action == "migrate:") {
        return program_.migrationAvailable && program_.migrationAvailable();
    }
    if (action == "emptyTrash:") {
        return tab_.trashCount() > 0;
    }
    if (action == "selectTab:") {
        return isVisible();
    }
    // The cookie browser's items act on its screen only.
    const bool sourcesCurrent = currentScreen() == QLatin1String(kSourcesTab);
    // For example, "clean:" while another screen is current (and its controller does not answer
    // it) reaches this point and is disabled.
    if (tab_.respondsToAction(action)) {
        if (!sourcesCurrent) {
            return false;
        }
        return tab_.validateMenuItem(action);
    }
    return true;
}

// The label comes from the current controller when there is one. Otherwise it comes from the
// sources tab, but only when loaded and not busy. With no replacement, the default title from
// titles_ is restored, so a relabel never sticks after the screen changes.
void MainWindow::validateMenuItems() {
    for (const auto& [action, item] : actions_) {
        item->setEnabled(validate(action));
        auto* controller = currentController();
        const auto label = controller != nullptr          ? controller->replacementLabelForMenuItem(action)
                           : loaded_ && !sources_->busy() ? tab_.replacementLabelForMenuItem(action)
                                                          : std::nullopt;
        item->setText(label ? qs(*label) : titles_[action]);
    }
    // The search field, its options and the status line are active only on the cookie browser's
    // screen once it is ready; elsewhere the status line is emptied.
    const bool searchable = loaded_ && !sources_->busy() && currentScreen() == QLatin1String(kSourcesTab);
    search_->setEnabled(searchable);
    searchOptions_->setEnabled(searchable);
    // The status line is the cookie browser's.
    status_->setText(searchable ? qs(tab_.statusLine()) : QString());
}

// Sets loaded_ before reloading and validating, so both see the ready state. The current badge
// value is then read directly, so the tab shows it whatever observer calls arrived earlier.
void MainWindow::screenLoaded() {
    loaded_ = true;
    sources_->showLoading(false);
    sources_->reloadAll();
    if (currentScreen() == QLatin1String(kSourcesTab)) {
        sources_->table()->setFocus();
    }
    badgeChanged(tab_.badgeValue());
    validateMenuItems();
}

// Missing callbacks count as up to date and give an empty tooltip.
void MainWindow::updateDefinitionsLine() {
    const bool required = program_.definitionsUpdateRequired && program_.definitionsUpdateRequired();
    // The first character is the coloured mark.
    const QString text = required ? qs(quillmoor::tr("➜ Warning: Your cookie definitions are outdated!"))
                                  : qs(quillmoor::tr("✓ Your cookie definitions are up-to-date."));
    const QColor mark = required ? QColor::fromRgbF(0.89804f, 0.24706f, 0.21961f)
                                 : QColor::fromRgbF(0.12157f, 0.36863f, 0.23529f);
    // Only the first character goes into the coloured span. Both parts are HTML-escaped, because
    // the label renders rich text.
    definitions_->setTextFormat(Qt::RichText);
    definitions_->setText(QStringLiteral("<span style=\"color:%1\">%2</span>%3")
                              .arg(mark.name(), text.left(1).toHtmlEscaped(), text.mid(1).toHtmlEscaped()));
    definitions_->setToolTip(
        plainToolTip(program_.definitionsVersion ? qs(program_.definitionsVersion()) : QString()));
}

// The box is shown without blocking through open() and deletes itself when closed. An empty
// definitions version shows the cannot-be-read message instead.
void MainWindow::showAbout() {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmoor"),
                                qs(trf("Quillmoor {}", cookies::Bundle::mainBundle().shortVersionString())),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const auto definitions = program_.definitionsVersion ? program_.definitionsVersion() : std::string();
    box->setInformativeText(definitions.empty() ? qs(quillmoor::tr("The cookie definitions cannot be read."))
                                                : qs(trf("Cookie definitions {}", definitions)));
    showTextsPlain(*box);
    box->open();
}

// The chosen path reaches openFile 500 ms later through a timer tied to this window. If the window
// is destroyed first, the path is dropped.
void MainWindow::openFileChosen() {
    OpenPanel::choose(this, qs(quillmoor::tr("Open")), QString(),
                      qs(quillmoor::tr("Quillmoor files (*.sif *.sif2 *.txt *.qmplugin)")),
                      [this](const QString& path) {
                          // Handed over a moment later, after the panel has gone.
                          QTimer::singleShot(500, this, [this, path] { openFile(path); });
                      });
}

namespace {

// The local files and folders a drag carries.
QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr) {
        return paths;
    }
    // Non-local URLs are skipped, so a drag carrying only those is refused in dragEnterEvent.
    for (const auto& url : data->urls()) {
        if (url.isLocalFile()) {
            // A folder's address may end in "/", which would hide its extension.
            paths << QDir::cleanPath(url.toLocalFile());
        }
    }
    return paths;
}

} // namespace

// Accepting here is what allows the drop to follow; drags with no local path are left unaccepted.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const auto paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Opened after the drop has ended: opening may ask a question.
    QTimer::singleShot(0, this, [this, paths] {
        // Paths are opened one at a time, in the order the drag listed them.
        for (const auto& path : paths) {
            openFile(path);
        }
    });
}

// Without an openFile callback, the path is ignored.
void MainWindow::openFile(const QString& path) {
    if (program_.openFile) {
        program_.openFile(path);
    }
}

// For example, a saved "100 80 1024 700" restores that geometry. An empty or unreadable value, or
// a size of 200 wide or 150 high or less, falls back to a 980×640 window.
void MainWindow::restoreFrame() {
    // "x y width height", as the frame was saved.
    std::istringstream frame(defaults_.objectForKey(kMainWindowFrame).stringValue());
    int x = 0, y = 0, width = 0, height = 0;
    if (frame >> x >> y >> width >> height && width > 200 && height > 150) {
        setGeometry(x, y, width, height);
        return;
    }
    resize(980, 640);
}

// Writes the same space-separated four numbers that restoreFrame reads back.
void MainWindow::saveFrame() {
    const QRect frame = geometry();
    defaults_.setObject(kMainWindowFrame,
                        fmt::format("{} {} {} {}", frame.x(), frame.y(), frame.width(), frame.height()));
}

// When mayQuit refuses, the close is ignored and nothing is saved; the frame is saved only when
// closing goes ahead.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (program_.mayQuit && !program_.mayQuit()) {
        event->ignore();
        return;
    }
    saveFrame();
    event->accept();
}

} // namespace quillmoor::gui
