/*
 * Builds the preferences window: a toolbar of checkable actions, one per pane that
 * DAPreferencesController::views() lists, switches a stacked widget among the seven panes made
 * here. Check boxes are tied to defaults keys through bind, and user edits are written through the
 * controller unless reloading_ is set. reload reads every value back, including the list panes,
 * the browser choice and the definitions version. Looking up and changing the default browser run
 * through WindowTasks and update the combo box when they finish; an "Other" entry sits at index 0
 * when the desktop's default is not one of the choices. showPane resizes the window to fit the
 * shown pane.
 */
#include "PreferencesWindow.h"

#include "DACookieFilter.h"
#include "DACookieList.h"
#include "DAPreferencesController.h"
#include "DATranslation.h"
#include "Icons.h"
#include "OpenPanel.h"
#include "PlainText.h"
#include "PreferencesWindowListPane.h"
#include "WindowTasks.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
// Translates first, then converts.
QString ts(const std::string& text) {
    return qs(quillmoor::tr(text));
}

// The pane images from the desktop's theme, the program's own where it has none.
QIcon paneIcon(const std::string& image) {
    // Maps each pane's image name to a theme icon name and a fallback icon of the program's own.
    static const std::map<std::string, std::pair<QString, std::string>> icons = {
        {"Preferences_General", {QStringLiteral("preferences-system"), "Computer"}},
        {"Preferences_Cleaning", {QStringLiteral("edit-clear"), "Cookie"}},
        {"Preferences_Maintenance", {QStringLiteral("applications-system"), "Computer"}},
        {"Preferences_Keeplist", {QStringLiteral("emblem-default"), "Secure"}},
        {"Preferences_Blacklist", {QStringLiteral("dialog-error"), "Blacklist_Indicator"}},
        {"Preferences_Tags", {QStringLiteral("tag"), "SmartFolder"}},
        {"Preferences_Inspector", {QStringLiteral("dialog-information"), "GlobalStatistics"}},
    };
    const auto found = icons.find(image);
    if (found == icons.end()) {
        // An image not in the table gets an empty icon.
        return {};
    }
    // fromTheme returns the fallback when the theme has no icon of that name.
    return QIcon::fromTheme(found->second.first, Icons::named(found->second.second));
}

// The download ages offered, in seconds.
const std::vector<std::pair<std::int64_t, std::string>>& downloadAges() {
    // 86400 = 24 × 3600 (one day), 604800 = 7 days, 2592000 = 30 days, 7776000 = 90 days.
    static const std::vector<std::pair<std::int64_t, std::string>> ages = {
        {86400, "one day"}, {604800, "one week"}, {2592000, "30 days"}, {7776000, "90 days"}};
    return ages;
}

// These two keys hold integers, so they are written by their own handlers rather than through
// bind.
constexpr const char* kDeleteDownloadsByAgeInterval = "kDeleteDownloadsByAgeInterval";
constexpr const char* kAutoKeeplistVisitsFrequency = "kAutoKeeplistVisitsFrequency";

QWidget* column(const std::vector<QWidget*>& widgets) {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    for (auto* widget : widgets) {
        layout->addWidget(widget);
    }
    // The trailing stretch keeps the widgets together at the top of the pane.
    layout->addStretch(1);
    return pane;
}

QLabel* note(const std::string& text) {
    auto* label = new QLabel(ts(text));
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    // Placeholder colour and a 22-pixel indent set the note apart from the options above it.
    label->setIndent(22);
    return label;
}

} // namespace

// controller_ and defaultBrowser_ read dependencies_ after it has been moved in, so dependencies_
// has to be declared before them; ui, defaults and runner are dereferenced here and must not be
// null.
PreferencesWindow::PreferencesWindow(Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), dependencies_(std::move(dependencies)),
      controller_(std::make_unique<DAPreferencesController>(*dependencies_.ui, *dependencies_.defaults)),
      defaultBrowser_(std::make_unique<DADefaultBrowser>(*dependencies_.runner)), panes_(new QStackedWidget),
      tools_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("PreferencesWindow"));
    auto* toolbar = addToolBar(ts("Preferences"));
    toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Hiding the toggle action means the toolbar cannot be switched off.
    toolbar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    // The list panes are stored in fields because reload and listPane reach them later.
    keeplist_ = new ListPane(*dependencies_.ui, *dependencies_.defaults, dependencies_.store,
                             DACookieList::kKeeplist);
    blacklist_ = new ListPane(*dependencies_.ui, *dependencies_.defaults, dependencies_.store,
                              DACookieList::kBlacklist);
    // Every pane is built whether or not views() lists it; views() decides which ones appear and
    // in what order, and built.at throws std::out_of_range for any identifier missing from this
    // map.
    const std::map<std::string, QWidget*> built = {
        {DAPreferencesController::kGeneralPreferencesIdentifier, generalPane()},
        {DAPreferencesController::kCleaningPreferencesIdentifier, cleaningPane()},
        {DAPreferencesController::kMaintenancePreferencesIdentifier, maintenancePane()},
        {DAPreferencesController::kKeeplistPreferencesIdentifier, keeplist_},
        {DAPreferencesController::kBlacklistPreferencesIdentifier, blacklist_},
        {DAPreferencesController::kTagsPreferencesIdentifier, tagsPane()},
        {DAPreferencesController::kInspectorPreferencesIdentifier, inspectorPane()},
    };
    for (const auto& pane : DAPreferencesController::views()) {
        auto* widget = built.at(pane.identifier);
        // currentPane reads this object name back as the pane's identifier.
        widget->setObjectName(qs(pane.identifier));
        panes_->addWidget(widget);
        paneWidgets_[pane.identifier] = widget;
        auto* tool = toolbar->addAction(paneIcon(pane.image), ts(pane.label));
        tool->setCheckable(true);
        // showPane matches this data to find which tool to check.
        tool->setData(qs(pane.identifier));
        tools_->addAction(tool);
        const auto identifier = pane.identifier;
        connect(tool, &QAction::triggered, this, [this, identifier] { showPane(identifier); });
    }
    setCentralWidget(panes_);
    // Only the starting size; showPane changes the height and keeps the width at least 560.
    resize(560, 440);
}

PreferencesWindow::~PreferencesWindow() = default;

QCheckBox* PreferencesWindow::bind(const std::string& key, const QString& title) {
    auto* box = new QCheckBox(title);
    // The key doubles as object name and as the checks_ entry that reload and checkBox use; a
    // second bind with the same key replaces the first entry.
    box->setObjectName(qs(key));
    checks_[key] = box;
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        // reload sets the boxes from the stored values; without this guard, every box it changes
        // would write its value straight back.
        if (!reloading_) {
            controller_->setBoolValue(key, on);
        }
    });
    return box;
}

QCheckBox* PreferencesWindow::checkBox(const std::string& key) const {
    const auto found = checks_.find(key);
    // Unknown keys give nullptr.
    return found == checks_.end() ? nullptr : found->second;
}

QWidget* PreferencesWindow::generalPane() {
    browsers_ = new QComboBox;
    browsers_->setAccessibleName(ts("Default web browser"));
    browsers_->setIconSize(QSize(15, 15));
    // activated fires only on a user's choice, so showDefaultBrowser's own selection never sets
    // the default.
    connect(browsers_, &QComboBox::activated, this, &PreferencesWindow::defaultBrowserChosen);

    resetWarnings_ = new QPushButton(ts("Reset Warnings"));
    connect(resetWarnings_, &QPushButton::clicked, this, [this] {
        controller_->resetWarnings();
        // reload enables the button again once the controller has remembered answers.
        resetWarnings_->setEnabled(false);
    });
    // The version is read from the installed definitions file.
    definitions_ = plainLabel();
    // A plain, selectable label, so the version can be copied but is never read as markup.
    definitions_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* install = new QPushButton(ts("Install Definitions ..."));
    connect(install, &QPushButton::clicked, this, [this] {
        // The panel is window-modal; installDefinitions runs only if a file was picked.
        OpenPanel::choose(this, ts("Install Definitions"), QString(),
                          ts("Cookie definitions") + QStringLiteral(" (*.dat)"),
                          [this](const QString& file) { installDefinitions(file); });
    });

    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(ts("Default web browser:"), browsers_);
    form->addRow(QString(),
                 bind("kAutoRefreshCookies", ts("Refresh the cookies when Quillmoor becomes active")));
    form->addRow(QString(), bind("kAutoDownloadFavicons", ts("Download site icons automatically")));
    form->addRow(QString(),
                 bind("kOpenURLsWithOwner", ts("Open a domain in the browser that stored its cookies")));
    form->addRow(QString(), bind("kShowNotificationCenterNotifications", ts("Show notifications")));
    form->addRow(QString(), bind("kPlayNotificationSounds", ts("Play sounds")));
    form->addRow(QString(), bind("kCheckInsecureBrowsers", ts("Warn about outdated web browsers at start")));
    auto* warnings = new QHBoxLayout;
    warnings->addWidget(resetWarnings_);
    warnings->addWidget(new QLabel(ts("Questions answered with \"Do not ask again\" ask again.")), 1);
    form->addRow(ts("Warnings:"), warnings);
    auto* definitions = new QHBoxLayout;
    definitions->addWidget(definitions_, 1);
    definitions->addWidget(install);
    form->addRow(ts("Definitions:"), definitions);
    return pane;
}

QWidget* PreferencesWindow::cleaningPane() {
    frequency_ = new QSpinBox;
    // The spin box accepts visit counts from 1 to 10000.
    frequency_->setRange(1, 10000);
    frequency_->setAccessibleName(ts("Visits"));
    frequency_->setSuffix(ts(" visits"));
    // Written when the number is complete, not at every key: each change
    // makes the automatic keeplist anew.
    frequency_->setKeyboardTracking(false);
    connect(frequency_, &QSpinBox::valueChanged, this, [this](int value) {
        // Keeps reload's setValue from writing the stored value back.
        if (!reloading_) {
            controller_->setIntegerValue(kAutoKeeplistVisitsFrequency, value);
        }
    });
    auto* visits = bind("kAutoKeeplistVisits", ts("Keeplist domains I have visited at least"));
    auto* frequent = new QWidget;
    auto* row = new QHBoxLayout(frequent);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(visits);
    row->addWidget(frequency_);
    row->addStretch(1);
    // The count can be edited only while its box is checked; reload also sets this directly.
    connect(visits, &QCheckBox::toggled, frequency_, &QSpinBox::setEnabled);
    return column({bind("kProtectSecureCookies", ts("Protect secure cookies")),
                   bind("kTreatInternetPluginsAsTrackingCookies",
                        ts("Treat Flash and Silverlight storage as tracking cookies")),
                   bind("kAutoKeeplistVisitsBookmarked", ts("Keeplist bookmarked domains automatically")),
                   frequent,
                   note("Domains you visit often keep their cookies (not used while bookmarked domains are "
                        "keeplisted).")});
}

QWidget* PreferencesWindow::maintenancePane() {
    downloadAge_ = new QComboBox;
    downloadAge_->setAccessibleName(ts("Age of downloaded files"));
    for (const auto& [seconds, title] : downloadAges()) {
        downloadAge_->addItem(ts(title), QVariant::fromValue<qlonglong>(seconds));
    }
    // No reloading_ check is needed here, because activated comes only from the user. Example:
    // picking "one week" writes 604800.
    connect(downloadAge_, &QComboBox::activated, this, [this](int index) {
        controller_->setIntegerValue(kDeleteDownloadsByAgeInterval,
                                     downloadAge_->itemData(index).toLongLong());
    });
    auto* byAge = bind("kDeleteDownloadsByAge", ts("Delete only downloaded files older than"));
    // Same coupling as the visits count; reload also sets it directly.
    connect(byAge, &QCheckBox::toggled, downloadAge_, &QComboBox::setEnabled);
    auto* age = new QWidget;
    auto* row = new QHBoxLayout(age);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(byAge);
    row->addWidget(downloadAge_);
    row->addStretch(1);
    return column(
        {bind("kMaintainBrowsersAfterClean", ts("Run browser maintenance after each cleaning")),
         note("Caches, local storage and histories are cleaned as the Maintain screen's tasks are."), age});
}

QWidget* PreferencesWindow::tagsPane() {
    const auto& colors = DAPreferencesController::tagColors();
    auto* table = new QTableWidget(static_cast<int>(colors.size()), 2);
    table->setObjectName(QStringLiteral("TagsTable"));
    table->setAccessibleName(ts("Tags"));
    table->setHorizontalHeaderLabels({ts("Color"), ts("Title")});
    // The table is read-only and selects whole rows.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < static_cast<int>(colors.size()); ++row) {
        const auto& color = colors[static_cast<std::size_t>(row)];
        QPixmap swatch(28, 14);
        swatch.fill(QColor(color.red, color.green, color.blue));
        // The colour lives only in the icon; the cell has no text.
        auto* item = new QTableWidgetItem(QIcon(swatch), QString());
        table->setItem(row, 0, item);
        table->setItem(row, 1, new QTableWidgetItem(ts(color.title)));
    }
    table->resizeColumnToContents(0);
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->addWidget(table);
    return pane;
}

QWidget* PreferencesWindow::inspectorPane() {
    return column(
        {bind("kInspectorCheckAvailability", ts("Check whether the domain's web server answers")),
         note("The inspector then asks the domain's own site; otherwise its status reads \"N/A\".")});
}

void PreferencesWindow::showPreferences() {
    // Values are read before the window shows, and the window always opens on the General pane.
    reload();
    showPane(DAPreferencesController::kGeneralPreferencesIdentifier);
    show();
    raise();
    activateWindow();
}

void PreferencesWindow::reload() {
    reloading_ = true;
    for (const auto& [key, box] : checks_) {
        box->setChecked(controller_->boolValue(key));
    }
    frequency_->setValue(static_cast<int>(controller_->integerValue(kAutoKeeplistVisitsFrequency)));
    // setChecked emits toggled only on a real change, so the enable state is set directly instead
    // of relying on the connection.
    frequency_->setEnabled(checks_.at("kAutoKeeplistVisits")->isChecked());
    const auto seconds = controller_->integerValue(kDeleteDownloadsByAgeInterval);
    int index = downloadAge_->findData(QVariant::fromValue<qlonglong>(seconds));
    // Example: a stored 3600 matches no item, so "3600 seconds" is appended and selected; a later
    // reload finds that item, so it is added only once.
    if (index < 0) {
        // A value set elsewhere shows as it is.
        downloadAge_->addItem(qs(quillmoor::trf("{} seconds", seconds)),
                              QVariant::fromValue<qlonglong>(seconds));
        index = downloadAge_->count() - 1;
    }
    downloadAge_->setCurrentIndex(index);
    downloadAge_->setEnabled(checks_.at("kDeleteDownloadsByAge")->isChecked());
    resetWarnings_->setEnabled(controller_->hasRememberedAnswers());
    keeplist_->reload();
    blacklist_->reload();
    // Only starts the lookup; the combo box stays disabled until showDefaultBrowser runs.
    reloadBrowsers();
    updateDefinitionsLine();
    reloading_ = false;
}

void PreferencesWindow::reloadBrowsers() {
    // Clearing also removes any "Other" entry left from before.
    browsers_->clear();
    choices_ = DADefaultBrowser::choices(dependencies_.filter->currentBrowserInstances());
    for (const auto& choice : choices_) {
        std::optional<std::string> icon;
        if (choice.icon) {
            icon = choice.icon->string();
        }
        browsers_->addItem(Icons::browser(choice.name, icon), qs(choice.name));
    }
    // The desktop is asked (xdg-settings, xdg-mime) off the window's thread;
    // the choice shows its answer when it comes.
    browsers_->setEnabled(false);
    auto* tasks = WindowTasks::shared();
    // Without a runner or any choices, the box stays disabled.
    if (tasks == nullptr || choices_.empty()) {
        return;
    }
    tasks->run(
        browsers_,
        [defaultBrowser = defaultBrowser_.get(), choices = choices_](const WindowTasks::Task&) {
            return defaultBrowser->currentChoice(choices);
        },
        [this](std::optional<std::size_t> current) { showDefaultBrowser(current); });
}

void PreferencesWindow::showDefaultBrowser(std::optional<std::size_t> current) {
    // More items than choices means an "Other" is already at index 0; it is removed so there is
    // never more than one.
    if (browsers_->count() > static_cast<int>(choices_.size())) {
        browsers_->removeItem(0);
    }
    // Example: with 3 choices, nullopt or an index of 3 or more inserts "Other" at 0 (4 items),
    // and the next call removes it first.
    if (!current || *current >= choices_.size()) {
        // The desktop's default is none of them (or unknown): say so first.
        browsers_->insertItem(0, ts("Other"));
        browsers_->setCurrentIndex(0);
    } else {
        browsers_->setCurrentIndex(static_cast<int>(*current));
    }
    browsers_->setEnabled(true);
}

void PreferencesWindow::defaultBrowserChosen(int index) {
    // Skips the "Other" entry: with 3 choices and "Other" shown, index 2 picks choice 1, and
    // picking "Other" itself gives -1 and changes nothing.
    const int offset = browsers_->count() > static_cast<int>(choices_.size()) ? 1 : 0;
    const int chosen = index - offset;
    if (chosen < 0 || chosen >= static_cast<int>(choices_.size())) {
        return;
    }
    auto* tasks = WindowTasks::shared();
    if (tasks == nullptr) {
        return;
    }
    // A copy, so the worker does not read choices_, which reloadBrowsers replaces.
    const auto choice = choices_[static_cast<std::size_t>(chosen)];
    browsers_->setEnabled(false);
    tasks->run(
        browsers_,
        [defaultBrowser = defaultBrowser_.get(), choice](const WindowTasks::Task&) {
            return defaultBrowser->setDefault(choice);
        },
        [this, name = choice.name](bool set) {
            if (!set) {
                dependencies_.ui->showMessage(
                    quillmoor::trf("{} could not be made your default web browser.", name),
                    quillmoor::tr("The desktop did not take the change."), UserInterface::Style::Warning);
            }
            // The box is filled again whether or not the change took, so it shows what the desktop
            // reports afterward.
            reloadBrowsers();
        });
}

void PreferencesWindow::installDefinitions(const QString& file) {
    auto* filter = dependencies_.filter;
    // The controller receives a callback that passes a byte payload to the filter and returns the
    // filter's result.
    controller_->installDefinitions(file.toStdString(), [filter](const std::vector<std::uint8_t>& payload) {
        return filter->updateDefinitionsUsingPayload(payload);
    });
    // The version line is read again after the attempt, whether or not the install succeeded.
    updateDefinitionsLine();
}

void PreferencesWindow::updateDefinitionsLine() {
    const auto version = dependencies_.filter->filterVersion();
    // A filter with no version shows "None installed".
    definitions_->setText(version ? qs(quillmoor::trf("Version {}", *version)) : ts("None installed"));
}

void PreferencesWindow::showPane(const std::string& identifier) {
    const auto found = paneWidgets_.find(identifier);
    if (found == paneWidgets_.end()) {
        // Unknown identifiers leave the window as it is.
        return;
    }
    panes_->setCurrentWidget(found->second);
    // The window takes the height of the pane shown.
    for (const auto& [name, pane] : paneWidgets_) {
        // Panes set to Ignored add nothing to the stacked widget's size hint, so its height
        // follows only the shown pane.
        const auto policy = pane == found->second ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        pane->setSizePolicy(policy, policy);
    }
    // Example: a window 440 high around a 400-high stack has 40 of chrome; a pane whose hint is
    // 250 gives a height of 290.
    const int chrome = height() - panes_->height();
    resize(std::max(width(), 560), chrome + found->second->sizeHint().height());
    for (auto* tool : tools_->actions()) {
        if (tool->data().toString() == qs(identifier)) {
            // The window title becomes the checked tool's text.
            tool->setChecked(true);
            setWindowTitle(tool->text());
        }
    }
}

std::string PreferencesWindow::currentPane() const {
    // Returns the identifier that the constructor stored as the pane's object name.
    return panes_->currentWidget()->objectName().toStdString();
}

ListPane* PreferencesWindow::listPane(int status) const {
    // Any status other than the keeplist gets the blacklist pane.
    return status == DACookieList::kKeeplist ? keeplist_ : blacklist_;
}

} // namespace quillmoor::gui
