/*
 * Builds the inspector dialog for one domain group around a DAInspectorViewController, which holds
 * the group, its facts, its cookie rows and the status. Half a second after opening, the
 * controller prepares itself; its callback fills both tables through reload() and swaps the
 * waiting page for the content page. Most buttons act through the controller, and
 * validateButtons() asks it, by action name and selected row, whether each may be used. Removals
 * run on a WindowTasks worker when one is shared, and edits go through the rewrite callback; while
 * either runs, removing_ keeps all buttons off, and changed() then reloads or closes the dialog.
 */
#include "InspectorWindow.h"

#include "CookieEditDialog.h"
#include "DACookieList.h"
#include "DAInspectorViewController.h"
#include "DASourcesTab.h"
#include "DATranslation.h"
#include "Icons.h"
#include "PlainText.h"
#include "UserDefaults.h"
#include "WindowTasks.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A round coloured mark for the server status.
QIcon statusMark(const std::string& mark) {
    // Grey stays for any mark that is none of the three known ones.
    QColor color(0x9e, 0x9e, 0x9e);
    if (mark == DAInspectorViewController::kAvailable) {
        color = QColor(0x2e, 0x9d, 0x46);
    } else if (mark == DAInspectorViewController::kUnavailable) {
        color = QColor(0xd3, 0x2f, 0x2f);
    } else if (mark == DAInspectorViewController::kPartlyAvailable) {
        color = QColor(0xe0, 0xa1, 0x00);
    }
    // A 16-pixel square holding a 10-pixel circle from 3 to 13 on each axis, with a clear margin
    // of 3 pixels around it.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pixmap);
}

QIcon markIcon(const std::string& name) {
    // This one mark comes from the desktop's theme; every other name goes to the program's own
    // images.
    if (name == "TrustedCheckmark") {
        return QIcon::fromTheme(QStringLiteral("emblem-default"));
    }
    return Icons::named(name);
}

// Shows the file selected in the desktop's file manager, else opens its folder.
bool revealInFileManager(const std::filesystem::path& file) {
    // Asks the desktop's file manager over the session D-Bus to show the file selected, passing
    // the file as a one-item URL list and an empty startup id.
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(qs(file.string())).toString()} << QString();
    const auto folder = QUrl::fromLocalFile(qs(file.parent_path().string()));
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus the folder opens at once, and that result is returned.
    if (!bus.isConnected()) {
        return QDesktopServices::openUrl(folder);
    }
    // The file manager answers later; without one the folder opens then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    // The call may wait up to 3000 ms; if it ends in an error, the folder opens instead. Either
    // way the watcher deletes itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) {
            QDesktopServices::openUrl(folder);
        }
        watcher->deleteLater();
    });
    // True only means the call was sent, not that a file manager showed the file.
    return true;
}

// Whole rows, one at a time, which selectedRow() counts on.
QTableWidget* makeTable(int columns) {
    auto* table = new QTableWidget(0, columns);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

InspectorWindow::InspectorWindow(DASourcesTab& tab, std::shared_ptr<const DASourceTabItem> group,
                                 QWidget* parent, Rewrite rewrite)
    : QDialog(parent), tab_(tab), pages_(new QStackedWidget), title_(plainLabel()), facts_(makeTable(2)),
      cookies_(makeTable(3)), statusIcon_(new QLabel), status_(plainLabel()),
      remove_(new QPushButton(qs(quillmoor::tr("Remove")))),
      removeAll_(new QPushButton(qs(quillmoor::tr("Remove All")))),
      keeplist_(new QPushButton(qs(quillmoor::tr("Keeplist")))),
      blacklist_(new QPushButton(qs(quillmoor::tr("Blacklist")))),
      visit_(new QPushButton(qs(quillmoor::tr("Visit")))),
      showInFolder_(new QPushButton(qs(quillmoor::tr("Show in Folder")))),
      edit_(new QPushButton(qs(quillmoor::tr("Edit ...")))),
      add_(new QPushButton(qs(quillmoor::tr("Add Cookie…")))), rewrite_(std::move(rewrite)) {
    // The controller reaches the desktop only through these hooks: URLs go to Qt's desktop
    // services, files to the file manager call above.
    DAInspectorViewController::Options options;
    options.openURL = [](const std::string& url) { return QDesktopServices::openUrl(QUrl(qs(url))); };
    options.revealFile = revealInFileManager;
    // Through the cookie browser's screen, whose selection is this group, so
    // that its lists show the change at once.
    options.setListStatus = [&tab](const std::string&, int status) {
        tab.addSelectionToList(status);
        return true;
    };
    options.inTrash = tab.inTrashView();
    // Read before group is moved into the controller; a null group gives an empty title.
    const QString domain = group ? qs(group->domain()) : QString();
    controller_ = std::make_shared<DAInspectorViewController>(tab.browser(), std::move(group),
                                                              tab.browser().defaults(), std::move(options));

    setWindowTitle(qs(quillmoor::trf("Inspector – {}", domain.toStdString())));
    setAccessibleName(qs(quillmoor::tr("Inspector")));
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    title_->setFont(font);
    title_->setText(domain);

    // The facts table takes neither selection nor focus, so keys go to the cookie table.
    facts_->horizontalHeader()->hide();
    facts_->setSelectionMode(QAbstractItemView::NoSelection);
    facts_->setFocusPolicy(Qt::NoFocus);
    facts_->setAccessibleName(qs(quillmoor::tr("Domain facts")));
    facts_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    facts_->setShowGrid(false);
    facts_->setAlternatingRowColors(true);
    cookies_->setHorizontalHeaderLabels({qs(quillmoor::tr("Name")), qs(quillmoor::tr("Value")),
                                         qs(quillmoor::tr("Partition and Container"))});
    cookies_->setAccessibleName(qs(quillmoor::tr("Cookies")));
    // The name column starts 200 pixels wide and can be dragged; the last column stretches over
    // the rest.
    cookies_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    cookies_->setColumnWidth(0, 200);
    // Each change of selection checks again which buttons apply to the new row.
    connect(cookies_, &QTableWidget::itemSelectionChanged, this, &InspectorWindow::validateButtons);

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* bar = new QProgressBar;
    // A range of 0 to 0 makes the bar run with no set end while the facts are gathered.
    bar->setRange(0, 0);
    bar->setAccessibleName(qs(quillmoor::tr("Inspecting ...")));
    loadingLayout->addStretch();
    loadingLayout->addWidget(bar);
    loadingLayout->addStretch();
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(facts_);
    contentLayout->addWidget(cookies_, 1);
    // Page 0 is the waiting bar and page 1 is the facts and cookies; the dialog opens on page 0.
    pages_->addWidget(loading);
    pages_->addWidget(content);

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(statusIcon_);
    statusRow->addWidget(status_, 1);
    auto* buttons = new QHBoxLayout;
    for (auto* button : {edit_, add_, remove_, removeAll_, keeplist_, blacklist_, visit_, showInFolder_}) {
        // Keeps Return from pressing whichever button has focus, such as Remove.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // Editing and adding need the rewrite callback, so without one both buttons stay hidden.
    edit_->setVisible(static_cast<bool>(rewrite_));
    add_->setVisible(static_cast<bool>(rewrite_));
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(pages_, 1);
    layout->addLayout(statusRow);
    layout->addLayout(buttons);

    // Removes the cookie of the selected row; with no row selected, a click does nothing.
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (const auto row = selectedRow()) {
            removeOnWorker(
                [row = *row](DAInspectorViewController& controller) { return controller.removeCookie(row); });
        }
    });
    connect(removeAll_, &QPushButton::clicked, this, [this] {
        removeOnWorker([](DAInspectorViewController& controller) { return controller.removeAllCookies(); });
    });
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (const auto row = selectedRow()) {
            editCookie(*row);
        }
    });
    connect(add_, &QPushButton::clicked, this, &InspectorWindow::addCookie);
    // A double click also opens the editor; editCookie() checks the edit button's state, so the
    // same rules apply.
    connect(cookies_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { editCookie(static_cast<std::size_t>(row)); });
    connect(keeplist_, &QPushButton::clicked, this,
            [this] { changed(controller_->setListStatus(DACookieList::kKeeplist)); });
    connect(blacklist_, &QPushButton::clicked, this,
            [this] { changed(controller_->setListStatus(DACookieList::kBlacklist)); });
    connect(visit_, &QPushButton::clicked, this, [this] { controller_->visitDomain(); });
    connect(showInFolder_, &QPushButton::clicked, this, [this] {
        if (const auto row = selectedRow()) {
            controller_->showInFinder(*row);
        }
    });
    // The table would otherwise take the space bar itself; the filter lets it close the dialog
    // from there too.
    cookies_->installEventFilter(this);

    resize(620, 540);
    // Runs once before the controller is prepared, so edit and add start disabled.
    validateButtons();
    // Half a second after opening, the facts are gathered and the server checked.
    QPointer<InspectorWindow> self(this);
    // self is checked again inside the controller's callback, which may arrive after the dialog is
    // gone.
    QTimer::singleShot(500, this, [self] {
        if (self) {
            self->controller_->prepareInspector([self] {
                if (self) {
                    self->reload();
                    self->pages_->setCurrentIndex(1);
                }
            });
        }
    });
}

InspectorWindow::~InspectorWindow() = default;

bool InspectorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        accept();
        // Returning true keeps the key from reaching the table.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void InspectorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool InspectorWindow::ready() const {
    return controller_->prepared();
}

std::optional<std::size_t> InspectorWindow::selectedRow() const {
    // With single selection there is at most one row, and the first is taken.
    const auto rows = cookies_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(rows.front().row());
}

void InspectorWindow::reload() {
    const auto facts = controller_->facts();
    facts_->setRowCount(static_cast<int>(facts.size()));
    for (int row = 0; row < static_cast<int>(facts.size()); ++row) {
        const auto& fact = facts.at(static_cast<std::size_t>(row));
        auto* label = new QTableWidgetItem(qs(fact.label));
        auto* value = new QTableWidgetItem(qs(fact.value));
        // The first fact shows the group's favicon, loaded from its bytes, when there is one; the
        // third fact shows the server status mark.
        if (row == 0 && controller_->item() && controller_->item()->favicon()) {
            const auto& png = *controller_->item()->favicon();
            QPixmap icon;
            icon.loadFromData(png.data(), static_cast<uint>(png.size()));
            value->setIcon(QIcon(icon));
        } else if (row == 2) {
            value->setIcon(statusMark(fact.icon));
        }
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        facts_->setItem(row, 0, label);
        facts_->setItem(row, 1, value);
    }
    facts_->resizeRowsToContents();
    // The ten facts in full, without a scroll bar or an empty area below.
    int height = 2 * facts_->frameWidth();
    // Adds the frame at the top and bottom to the row heights: ten rows of 24 pixels with a frame
    // of 1 give 242.
    for (int row = 0; row < facts_->rowCount(); ++row) {
        height += facts_->rowHeight(row);
    }
    facts_->setFixedHeight(height);

    const auto rows = controller_->cookieRows();
    // The selection is read before the table is cleared, and is restored afterwards only if that
    // index still exists.
    const auto selected = selectedRow();
    cookies_->clearContents();
    cookies_->setRowCount(static_cast<int>(rows.size()));
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        const auto& cookie = rows.at(static_cast<std::size_t>(index));
        auto* name = new QTableWidgetItem(markIcon(cookie.icon), qs(cookie.name));
        auto* value = new QTableWidgetItem(qs(cookie.value));
        auto* place = new QTableWidgetItem(qs(cookie.place));
        for (auto* item : {name, value, place}) {
            // All three cells of a row share the same tool tip, passed through plainToolTip.
            item->setToolTip(plainToolTip(qs(cookie.toolTip)));
            // Tracking cookies are drawn in red in every cell of their row.
            if (cookie.tracking) {
                item->setForeground(QColor(0xd3, 0x2f, 0x2f));
            }
        }
        cookies_->setItem(index, 0, name);
        cookies_->setItem(index, 1, value);
        cookies_->setItem(index, 2, place);
    }
    if (selected && *selected < rows.size()) {
        cookies_->selectRow(static_cast<int>(*selected));
    }
    const auto status = controller_->status();
    status_->setText(qs(status.text));
    statusIcon_->setPixmap(markIcon(status.icon).pixmap(16, 16));
    validateButtons();
}

void InspectorWindow::validateButtons() {
    // While a removal or a rewrite runs, every button stays off.
    if (removing_) {
        // The inspector's state is the worker's until the change ends.
        for (auto* button :
             {remove_, showInFolder_, removeAll_, visit_, keeplist_, blacklist_, edit_, add_}) {
            button->setEnabled(false);
        }
        return;
    }
    const auto row = selectedRow();
    remove_->setEnabled(controller_->validateMenuItem("removeCookie:", row));
    showInFolder_->setEnabled(controller_->validateMenuItem("showInFinder:", row));
    removeAll_->setEnabled(controller_->validateMenuItem("removeAllCookies:", row));
    visit_->setEnabled(controller_->validateMenuItem("visitDomain:", row));
    // Both list buttons follow the same action name.
    keeplist_->setEnabled(controller_->validateMenuItem("setListStatus:", row));
    blacklist_->setEnabled(controller_->validateMenuItem("setListStatus:", row));
    // Cookies in the trash are no browser's to edit.
    const bool editable = rewrite_ && !tab_.inTrashView() && controller_->prepared();
    // Edit needs a selected row that the controller maps to a cookie; add needs only the editable
    // state.
    edit_->setEnabled(editable && row && controller_->cookieAt(*row).has_value());
    add_->setEnabled(editable);
}

void InspectorWindow::editCookie(std::size_t row) {
    const auto cookie = controller_->cookieAt(row);
    // The button's state is checked again, because a double click reaches here without going
    // through the button.
    if (!cookie || !edit_->isEnabled()) {
        return;
    }
    const auto module = tab_.browser().filterModuleWithBrowserID(cookie->browserID());
    // The name becomes "?" when no module has the cookie's browser ID or the module has no name.
    const QString browser = qs(module ? module->name().value_or("?") : "?");
    // Deleted on close; when it is accepted, its change, if it has one, goes to rewrite().
    auto* dialog = new CookieEditDialog(*cookie, browser, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const auto& change = dialog->change()) {
            rewrite(*change);
        }
    });
    dialog->open();
}

void InspectorWindow::addCookie() {
    if (!add_->isEnabled()) {
        return;
    }
    // The browsers of the domain's cookies first: a new cookie mostly goes
    // beside them.
    auto browsers = CookieEditDialog::writableBrowsers(
        tab_.browser(), controller_->item() ? controller_->item()->browserIDs() : std::vector<long>());
    // Without an item the dialog gets an empty domain.
    const QString domain = controller_->item() ? qs(controller_->item()->domain()) : QString();
    auto* dialog = new CookieEditDialog(std::move(browsers), domain, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const auto& change = dialog->change()) {
            rewrite(*change);
        }
    });
    dialog->open();
}

void InspectorWindow::rewrite(const DACookieRewrite::Change& change) {
    // The buttons stay off until the rewrite reports that it has ended.
    removing_ = true;
    validateButtons();
    // Only the domain's text is kept, because the group is looked up anew after the rewrite.
    const auto domain = controller_->item() ? controller_->item()->domain() : std::string();
    QPointer<InspectorWindow> self(this);
    rewrite_({change}, [self, domain] {
        if (!self) {
            return;
        }
        self->removing_ = false;
        // The browser holds a new group for the domain after the rewrite, so the controller takes
        // that one before the state is shown.
        self->controller_->takeGroup(self->tab_.browser().groupWithDomain(domain));
        self->changed(true);
    });
}

void InspectorWindow::removeOnWorker(std::function<bool(DAInspectorViewController&)> removal) {
    auto* tasks = WindowTasks::shared();
    // With no shared task runner, the removal runs right here on the window's thread.
    if (tasks == nullptr) {
        changed(removal(*controller_));
        return;
    }
    // The cookies leave their stores on a worker; the inspector's buttons
    // wait for the end.
    removing_ = true;
    validateButtons();
    tasks->run(
        this,
        // The worker shares the inspector's controller: a window closed
        // meanwhile does not take it away.
        [controller = controller_, removal = std::move(removal)](const WindowTasks::Task&) {
            // The removal's result, whether anything left its store, is passed to the completion
            // below.
            return removal(*controller);
        },
        [this](bool removed) {
            // Runs after the worker ends: it frees the buttons and shows the new state.
            removing_ = false;
            changed(removed);
        });
}

void InspectorWindow::changed(bool) {
    // Whatever the flag, the dialog either reloads or, once the group has no cookies left, closes
    // itself through accept().
    if (!controller_->hasCookies()) {
        accept();
        return;
    }
    reload();
}

} // namespace quillmoor::gui
