// The window driven as a user drives it, on a home with a Chromium and a
// Firefox profile: what the user sees, and what changed in the stores.
#include "ChromeCookieStoreFixture.h"
#include "CliProgram.h"
#include "ColumnWidths.h"
#include "DACookieList.h"
#include "DAFaviconCache.h"
#include "DASmartCleaningManager.h"
#include "DATranslation.h"
#include "DesktopSession.h"
#include "DialogAnswerer.h"
#include "GroupTableModel.h"
#include "GuiTestHome.h"
#include "Icons.h"
#include "LocalHTTPServer.h"
#include "MainQueue.h"
#include "ModalAlert.h"
#include "OpenPanel.h"
#include "PlainText.h"
#include "RuleDialog.h"
#include "SQLiteDatabase.h"
#include "SourceListModel.h"
#include "SourcesView.h"
#include "UserDefaults.h"
#include "WaitFor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::ChromeCookieStoreFixture;
using qmtest::waitFor;

namespace {

// The text a tool tip shows: Qt reads it as rich text when it looks like
// markup (images become object marks), else shows it as it is.
QString shownToolTip(const QString& tip) {
    // Text Qt would show as it is comes back unchanged.
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    // Otherwise it is parsed as HTML and flattened, so entities such as &amp; become characters
    // and tags drop out, as in a shown tool tip.
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

// Records each notification as "title / message" in a list the fixture owns and reports it as
// delivered, so tests can read what reached the desktop.
class RecordingNotifier : public DesktopNotifier {
  public:
    explicit RecordingNotifier(QStringList& sent) : sent_(sent) {}
    bool notify(const QString& title, const QString& message) override {
        sent_ << title + " / " + message;
        return true;
    }

  private:
    // A reference to the fixture's list, which outlives the notifier because the destructor
    // releases the session first.
    QStringList& sent_;
};

class DesktopWindowTest : public ::testing::Test {
  protected:
    // Set for the fixture's lifetime, before any program or session is built.
    DesktopWindowTest() { setenv("QUILLMOOR_ROOT", home.root().c_str(), 1); }
    // The session uses the program, so it goes first; then the variables the run may have used are
    // cleared for the next test.
    ~DesktopWindowTest() override {
        session.reset();
        program.reset();
        unsetenv("QUILLMOOR_ROOT");
        unsetenv("QUILLMOOR_HOME");
        unsetenv("QUILLMOOR_LAYOUT");
    }

    // Three domains: a tracker in both browsers, a news site in Chromium, a shop in Firefox.
    void fillStores() {
        home.addChromium(".ads.tracker.test", "__utma");
        home.addChromium("news.example", "lang");
        home.addFirefox(".ads.tracker.test", "__utmz");
        home.addFirefox("shop.example", "theme");
    }

    // With waitForLoading false a test can act before the cookies are read.
    void open(bool waitForLoading = true) {
        cli::CliProgram::Options options;
        options.home = home.home().string();
        options.layout = "linux";
        program = std::make_unique<cli::CliProgram>(options);
        ASSERT_EQ(program->start(), cli::kDone);
        // Notifications go to the recording notifier, not to the desktop.
        session =
            std::make_unique<DesktopSession>(*program, std::make_unique<RecordingNotifier>(notifications));
        session->start();
        if (waitForLoading) {
            ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
        }
        // The window opens on Home; the tests begin on the cookie browser.
        session->window().showScreen("Sources");
    }

    SourcesView& view() { return *session->window().sourcesView(); }

    using Domains = std::vector<std::string>;
    // Domains in the model's row order, which is the table's shown order.
    Domains rows() {
        Domains domains;
        auto* model = view().groupModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            domains.push_back(model->index(row, GroupTableModel::Domain).data().toString().toStdString());
        }
        return domains;
    }
    // Gives -1 for a domain without a row; the helpers below then ask an invalid index, whose data
    // is empty.
    int rowOf(const std::string& domain) {
        const auto all = rows();
        const auto found = std::find(all.begin(), all.end(), domain);
        return found == all.end() ? -1 : static_cast<int>(found - all.begin());
    }
    bool listed(const std::string& domain) { return rowOf(domain) >= 0; }
    // Sorted, so the comparison does not depend on selection order.
    Domains selectedDomains() {
        Domains domains;
        for (const auto& index : view().table()->selectionModel()->selectedRows()) {
            domains.push_back(view().groupModel()->group(index.row())->domain());
        }
        std::sort(domains.begin(), domains.end());
        return domains;
    }
    // A missing row yields false, since an invalid index has no check state.
    bool keeps(const std::string& domain) {
        return view()
                   .groupModel()
                   ->index(rowOf(domain), GroupTableModel::ShouldKeep)
                   .data(Qt::CheckStateRole) == Qt::Checked;
    }
    // True when the column's cell shows any icon.
    bool hasMark(const std::string& domain, int column) {
        return !view().groupModel()->index(rowOf(domain), column).data(Qt::DecorationRole).isNull();
    }

    // Scrolled into view first, so the click lands on the row's centre.
    void clickSource(const std::string& identifier, const std::string& title) {
        auto* tree = view().sourceList();
        const auto index = view().sourceModel()->indexOf(identifier, title);
        ASSERT_TRUE(index.isValid()) << title;
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }

    void clickRow(const std::string& domain) {
        auto* table = view().table();
        const int row = rowOf(domain);
        ASSERT_GE(row, 0) << domain;
        const auto index = view().groupModel()->index(row, GroupTableModel::Domain);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    }

    // Opens the table's context menu on a row and answers the entries of its
    // "Copy to" submenu, choosing the one named `choose` (if any).
    QStringList copyMenuEntries(const std::string& domain, const QString& choose = {}) {
        QStringList entries;
        QTimer poll;
        // The menu is handled from this timer while it is open; it stops at the first popup it
        // sees, and the entries returned are filled there.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            poll.stop();
            for (auto* action : menu->actions()) {
                // Only an enabled "Copy to" submenu is read; a disabled one gives an empty list.
                if (action->menu() != nullptr && action->text() == "Copy to" && action->isEnabled()) {
                    for (auto* entry : action->menu()->actions()) {
                        entries << entry->text();
                        if (entry->text() == choose) {
                            // The chosen entry runs the copy; the others are only listed.
                            entry->trigger();
                        }
                    }
                }
            }
            // Closing the menu ends it, so the test goes on.
            menu->close();
        });
        poll.start(10);
        auto* table = view().table();
        const auto index = view().groupModel()->index(rowOf(domain), GroupTableModel::Domain);
        // Emitted directly at the row's cell centre, as a right click there would.
        emit table->customContextMenuRequested(table->visualRect(index).center());
        return entries;
    }

    long sourceBadge(const std::string& identifier, const std::string& title) {
        return view().sourceModel()->indexOf(identifier, title).data(SourceListModel::BadgeRole).toLongLong();
    }

    // Rows of the store whose host column equals the host exactly, e.g. ".ads.tracker.test" with
    // its dot.
    std::int64_t chromiumCount(const std::string& host) {
        return home.chromium().count("host_key = '" + host + "'");
    }
    std::int64_t firefoxCount(const std::string& host) {
        return home.firefox().count("host = '" + host + "'");
    }

    qmtest::GuiTestHome home;
    QStringList notifications;
    std::unique_ptr<cli::CliProgram> program;
    std::unique_ptr<DesktopSession> session;
};

TEST_F(DesktopWindowTest, BrowsesSearchesAndKeepsAsTheUserClicks) {
    fillStores();
    open();
    // The tracker's cookies of both browsers share one row, named without the leading dot.
    EXPECT_EQ(rows(), (Domains{"news.example", "shop.example", "tracker.test"}));
    const auto* warning = view().findChild<QLabel*>(QStringLiteral("storeWarning"));
    ASSERT_NE(warning, nullptr);
    // The warning stays hidden while no store had unreadable cookies.
    EXPECT_FALSE(warning->isVisibleTo(&view())) << "every store was read";
    // The tracker is the one domain one-click cleaning would clean.
    EXPECT_EQ(sourceBadge("all-web-browsers", "All Web Browsers"), 1);
    // The tab shows the same count as the sidebar's badge.
    EXPECT_EQ(session->tab().badgeValue(), 1);

    clickSource("Chromium", "Chromium");
    // Chromium's view lists only its own domains: the shop is Firefox's.
    EXPECT_EQ(rows(), (Domains{"news.example", "tracker.test"}));

    auto* search = session->window().searchField();
    search->setFocus();
    // The filter is applied after typing, hence the wait of up to 5 s.
    QTest::keyClicks(search, "shop");
    ASSERT_TRUE(waitFor([&] { return rows() == Domains{"shop.example"}; }, 5000));
    search->clear();
    // Clearing the search brings back all three domains.
    ASSERT_TRUE(waitFor([&] { return rows().size() == 3; }, 5000));

    // The tracker's keep box is clear; ticking it keeplists the domain.
    auto* model = view().groupModel();
    const auto keep = model->index(rowOf("tracker.test"), GroupTableModel::ShouldKeep);
    EXPECT_EQ(keep.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    clickRow("tracker.test");
    auto* table = view().table();
    // The click lands half the row height in from the cell's left edge, where the check box is
    // drawn: a 20-pixel row gives 10 pixels.
    const QRect cell = table->visualRect(keep);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + cell.height() / 2, cell.center().y()));
    ASSERT_TRUE(
        waitFor([&] { return DACookieList(program->store()).statusForURL("tracker.test") == 1; }, 5000));
    // Keeplisted, the tracker is no longer one to clean.
    EXPECT_EQ(session->tab().badgeValue(), 0);
}

TEST_F(DesktopWindowTest, CleansWithOneClickAndUndoesIt) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    EXPECT_EQ(view().actionButton()->text(), "Clean Cookies");
    QTest::mouseClick(view().actionButton(), Qt::LeftButton);
    // Up to 20 s for the cleaning; the answerer's messages and notifications explain a failure.
    ASSERT_TRUE(waitFor([&] { return chromiumCount(".ads.tracker.test") == 0 && !view().busy(); }, 20000))
        << answerer.messages.join("|").toStdString() << notifications.join("|").toStdString();
    EXPECT_EQ(firefoxCount(".ads.tracker.test"), 0);
    // Only the tracker's cookies go; the other two sites keep theirs.
    EXPECT_EQ(chromiumCount("news.example"), 1);
    EXPECT_EQ(firefoxCount("shop.example"), 1);
    EXPECT_EQ(rows(), (Domains{"news.example", "shop.example"}));
    // One cookie from each browser: 2 removed.
    EXPECT_TRUE(waitFor([&] { return notifications.join("|").contains("Quillmoor has removed 2 cookies"); }))
        << notifications.join("|").toStdString();

    // Edit > Undo (the standard undo keys) puts both cookies back.
    auto* undo = session->window().menuAction("undo:");
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "Undo Cleaning");
    // The action uses the platform's standard undo keys.
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    undo->trigger();
    ASSERT_TRUE(waitFor([&] { return chromiumCount(".ads.tracker.test") == 1 && !view().busy(); }, 20000));
    EXPECT_EQ(firefoxCount(".ads.tracker.test"), 1);
    EXPECT_TRUE(listed("tracker.test"));
    // The Chromium file must stay consistent after removing and restoring.
    EXPECT_EQ(home.chromium().integrityCheck(), "ok");
}

TEST_F(DesktopWindowTest, TrashesWithTheDeleteKeyAndPutsBack) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    clickRow("shop.example");
    // The Delete key trashes the selected row's cookies.
    QTest::keyClick(view().table(), Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return firefoxCount("shop.example") == 0 && !view().busy(); }, 20000));
    EXPECT_FALSE(listed("shop.example"));
    // The trashed domain is counted on the Trash badge.
    EXPECT_EQ(sourceBadge("trash", "Trash"), 1);

    clickSource("trash", "Trash");
    EXPECT_EQ(rows(), Domains{"shop.example"});
    // In the trash the action button empties it instead of cleaning.
    EXPECT_EQ(view().actionButton()->text(), "Empty Trash");
    clickRow("shop.example");
    auto* putBack = session->window().menuAction("restoreObjectFromTrash:");
    // Enabled states are read after validateMenuItems has brought them up to date.
    session->window().validateMenuItems();
    ASSERT_TRUE(putBack->isEnabled());
    putBack->trigger();
    ASSERT_TRUE(waitFor([&] { return firefoxCount("shop.example") == 1 && !view().busy(); }, 20000));
    // Put back, the domain leaves the trash, whose view is now empty.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(sourceBadge("trash", "Trash"), 0);
}

TEST_F(DesktopWindowTest, CopiesDomainsToAnotherBrowserFromTheTablesMenuAndUndoesIt) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    // In one browser's view the other browsers are offered; in all browsers' view every one.
    clickSource("Chromium", "Chromium");
    clickRow("news.example");
    // Chromium's own view offers only the other browser.
    EXPECT_EQ(copyMenuEntries("news.example"), QStringList{"Mozilla Firefox"});
    clickSource("all-web-browsers", "All Web Browsers");
    clickRow("shop.example");
    // The shop exists only in Firefox; copying to Chromium adds it there.
    EXPECT_EQ(copyMenuEntries("shop.example", "Chromium"), (QStringList{"Chromium", "Mozilla Firefox"}));
    ASSERT_TRUE(waitFor([&] { return chromiumCount("shop.example") == 1 && !view().busy(); }, 20000))
        << answerer.messages.join("|").toStdString();
    EXPECT_TRUE(waitFor([&] {
        // The result is reported through a message the answerer records.
        return answerer.messages.join("|").contains("1 cookies were copied to Chromium.");
    })) << answerer.messages.join("|").toStdString();
    // A copy leaves the source's cookie in place.
    EXPECT_EQ(firefoxCount("shop.example"), 1);
    EXPECT_EQ(home.chromium().integrityCheck(), "ok");

    // One undo step takes the copy back; the source keeps its cookie.
    auto* undo = session->window().menuAction("undo:");
    session->window().validateMenuItems();
    ASSERT_TRUE(undo->isEnabled());
    // The undo item names the last operation.
    EXPECT_EQ(undo->text(), "Undo Copy");
    undo->trigger();
    ASSERT_TRUE(waitFor([&] { return chromiumCount("shop.example") == 0 && !view().busy(); }, 20000));
    EXPECT_EQ(firefoxCount("shop.example"), 1);
    EXPECT_TRUE(listed("shop.example"));
}

TEST_F(DesktopWindowTest, CreatesASmartRuleInItsDialog) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    // Fills the rule dialog checking when OK is allowed, then clicks it.
    answerer.dialogHandler = [](QWidget* widget) {
        auto* dialog = dynamic_cast<RuleDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // Not with the untitled name.
        EXPECT_FALSE(ok->isEnabled());
        dialog->nameField()->setText("Trackers");
        // The first row: cookie domain / contains / the typed text.
        auto* value = qobject_cast<QLineEdit*>(dialog->row(0).value);
        ASSERT_NE(value, nullptr);
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClicks(value, "tracker.test");
        // A name and a value in the first row are both needed for OK.
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    };
    session->window().menuAction("createSmartRule:")->trigger();
    // Reads the stored rules anew on each call, so waiting on it sees the saved rule.
    const auto ruleNamed = [&](const std::string& name) {
        const auto rules = DASmartCleaningManager(program->store()).availableRules();
        return std::any_of(rules.begin(), rules.end(), [&](const auto& rule) { return rule.name() == name; });
    };
    ASSERT_TRUE(waitFor([&] { return ruleNamed("Trackers"); }, 10000));
    // The sidebar lists the rule by its name, and no untitled rule is left over.
    EXPECT_TRUE(view().sourceModel()->indexOf("smart-cleaning-rule", "Trackers").isValid());
    EXPECT_FALSE(
        view().sourceModel()->indexOf("smart-cleaning-rule-untitled", "Untitled Smart Rule").isValid());
    // The rule decides for the tracker now: its keep box cannot be changed.
    const auto keep = view().groupModel()->index(rowOf("tracker.test"), GroupTableModel::ShouldKeep);
    EXPECT_FALSE(keep.flags() & Qt::ItemIsEnabled);
}

TEST(PlainToolTipTest, ToolTipsShowTextFromOutsideAsItIs) {
    const QStringList texts = {
        R"(/a<img src="/dev/zero">)",     "&amp; is no ampersand", "a < b && c > d",
        "first line\nsecond <b>line</b>", "  two  spaces",         R"('single' and "double" quotes)",
    };
    for (const auto& text : texts) {
        // The tip as made for outside text; what Qt shows from it must equal the text.
        const QString tip = plainToolTip(text);
        EXPECT_EQ(shownToolTip(tip).toStdString(), text.toStdString()) << tip.toStdString();
        // No image tag may survive, as a shown image would be loaded.
        EXPECT_FALSE(tip.contains("<img")) << tip.toStdString();
    }
    // No text gives no tool tip at all.
    EXPECT_TRUE(plainToolTip(QString()).isEmpty()) << "no tool tip for no text";
}

TEST_F(DesktopWindowTest, RuleAndSourceNamesAreShownAsText) {
    fillStores();
    open();
    // Drawn as markup, the name would read "Trackers &".
    const QString name = R"(Trackers <b>&amp;</b>)";
    qmtest::DialogAnswerer answerer;
    answerer.dialogHandler = [&](QWidget* widget) {
        auto* dialog = dynamic_cast<RuleDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->nameField()->setText(name);
        // The first row's value field, typed into as a user would.
        QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->row(0).value), "tracker.test");
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    };
    session->window().menuAction("createSmartRule:")->trigger();
    // The tracker's row names the rule that decides for it.
    const auto facts = [&](int role) {
        return view()
            .groupModel()
            ->index(rowOf("tracker.test"), GroupTableModel::Domain)
            .data(role)
            .toString();
    };
    // The accessible text names the rule that decides for the tracker, markup and all.
    ASSERT_TRUE(waitFor([&] { return facts(Qt::AccessibleTextRole).contains(name); }, 10000))
        << facts(Qt::AccessibleTextRole).toStdString();
    // The tool tip, as Qt shows it, reads the same as the accessible text, so the name is not
    // drawn as markup.
    EXPECT_EQ(shownToolTip(facts(Qt::ToolTipRole)).toStdString(),
              facts(Qt::AccessibleTextRole).toStdString());

    // The status line names the selected source, a browser profile or a
    // saved search as their files name them.
    clickSource("Chromium", "Chromium");
    QLabel* status = nullptr;
    // The last status label with the exact text is kept; the wait ends once one is found.
    ASSERT_TRUE(waitFor([&] {
        for (auto* label : session->window().statusBar()->findChildren<QLabel*>()) {
            if (label->text() == "Quillmoor - Chromium") {
                status = label;
            }
        }
        return status != nullptr;
    }));
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

TEST_F(DesktopWindowTest, AStoredRuleOpensInTheEditorOnADoubleClick) {
    fillStores();
    open();
    // A rule written in the editor: cookie domain contains "tracker.test".
    qmtest::DialogAnswerer answerer;
    int opened = 0;
    std::string shownName;
    answerer.dialogHandler = [&](QWidget* widget) {
        auto* dialog = dynamic_cast<RuleDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // The first dialog creates the rule, the second one edits it.
        if (++opened == 1) {
            dialog->nameField()->setText("Trackers");
            QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->row(0).value), "tracker.test");
        } else {
            // The editor shows the stored rule; it is renamed.
            shownName = dialog->nameField()->text().toStdString();
            dialog->nameField()->setText("Tracker sites");
        }
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    };
    const auto named = [&](const std::string& name) {
        const auto stored = DASmartCleaningManager(program->store()).availableRules();
        return std::any_of(stored.begin(), stored.end(),
                           [&](const auto& rule) { return rule.name() == name; });
    };
    session->window().menuAction("createSmartRule:")->trigger();
    ASSERT_TRUE(waitFor([&] { return named("Trackers"); }, 10000));

    auto* tree = view().sourceList();
    const auto index = view().sourceModel()->indexOf("smart-cleaning-rule", "Trackers");
    ASSERT_TRUE(index.isValid());
    tree->scrollTo(index);
    // A double click is a press and release followed by a second press.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    // The first click selects; the double click opens the editor.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    ASSERT_TRUE(waitFor([&] { return named("Tracker sites"); }, 10000))
        << answerer.messages.join("|").toStdString();
    EXPECT_EQ(shownName, "Trackers");
    // The rule was renamed, not copied: the old name is gone.
    EXPECT_FALSE(named("Trackers"));
    EXPECT_TRUE(view().sourceModel()->indexOf("smart-cleaning-rule", "Tracker sites").isValid());
    // The edited rule still decides for the tracker.
    const auto keep = view().groupModel()->index(rowOf("tracker.test"), GroupTableModel::ShouldKeep);
    // The renamed rule still decides, so the keep box stays disabled.
    EXPECT_FALSE(keep.flags() & Qt::ItemIsEnabled);
}

TEST_F(DesktopWindowTest, QuestionsAreAskedAndTheOtherScreensTakeTheMenus) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    // With the first search option unchecked, the search here has no criterion and is refused with
    // a message.
    const auto options = session->window().searchOptionsButton()->menu()->actions();
    options.front()->setChecked(false);
    QTest::keyClicks(session->window().searchField(), "x");
    session->window().searchNow();
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 5000));
    EXPECT_EQ(answerer.messages.front(), "Please choose at least one criterion to use for your search.");

    // On another screen the cookie browser's items and the search are off,
    // and come back with its screen.
    auto& window = session->window();
    // Switching to Home through its tab action.
    window.tabAction("Home")->trigger();
    EXPECT_EQ(window.currentScreen(), "Home");
    window.validateMenuItems();
    EXPECT_FALSE(window.menuAction("clean:")->isEnabled());
    EXPECT_FALSE(window.searchField()->isEnabled());
    // No new message came from switching screens.
    EXPECT_EQ(answerer.messages.size(), 1);
    window.tabAction("Sources")->trigger();
    window.validateMenuItems();
    // Back on Sources, cleaning and the search are on again.
    EXPECT_TRUE(window.menuAction("clean:")->isEnabled());
    EXPECT_TRUE(window.searchField()->isEnabled());
}

TEST_F(DesktopWindowTest, OpensFilesOfItsKindsAndRefusesOthers) {
    fillStores();
    open();
    const auto favorites = home.home() / "favourites.txt";
    // A favourites list with one Firefox domain, written before the window opens it.
    std::ofstream(favorites) << "## Favourites\n1:Firefox:news.example\n";
    qmtest::DialogAnswerer answerer;
    session->window().openFile(QString::fromStdString(favorites.string()));
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    // The import is reported with its count of domains.
    EXPECT_TRUE(answerer.messages.first().contains("1 domains have been imported to Quillmoor."))
        << answerer.messages.first().toStdString();
    // An imported domain is keeplisted.
    EXPECT_EQ(DACookieList(program->store()).statusForURL("news.example"), DACookieList::kKeeplist);

    answerer.messages.clear();
    // The file need not exist: its ".doc" type alone is refused, and the message names the
    // extension.
    session->window().openFile(QString::fromStdString((home.home() / "notes.doc").string()));
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    EXPECT_TRUE(answerer.messages.first().contains(
        "The file \"doc\" could not be opened. Quillmoor 2 does not support files of this type."));
}

// A file dropped on the window opens as File > Open opens it; a drag
// without local files is not taken.
TEST_F(DesktopWindowTest, AFileDroppedOnTheWindowIsOpened) {
    fillStores();
    open();
    const auto favorites = home.home() / "dropped.txt";
    std::ofstream(favorites) << "## Favourites\n1:Firefox:dropped.example\n";
    auto& window = session->window();

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/file.txt"))});
    // sendEvent delivers the event at once, so isAccepted is read right after.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &refused);
    // A remote address is no local file, so the drag is not taken.
    EXPECT_FALSE(refused.isAccepted());

    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(QString::fromStdString(favorites.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // A drop is only delivered after its drag entry was accepted.
    ASSERT_TRUE(enter.isAccepted());
    // Made after the refused drag, so its first message is the import's.
    qmtest::DialogAnswerer answerer;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    EXPECT_TRUE(answerer.messages.first().contains("1 domains have been imported to Quillmoor."))
        << answerer.messages.first().toStdString();
    EXPECT_EQ(DACookieList(program->store()).statusForURL("dropped.example"), DACookieList::kKeeplist);
}

// A plug-in is a folder bundle: File > Open takes it as the choice instead
// of entering it, and hands it on to be installed (here declined).
TEST_F(DesktopWindowTest, TheOpenPanelPicksAPluginBundle) {
    open();
    const auto bundle = home.home() / "Cookie Jar.qmplugin";
    std::filesystem::create_directories(bundle / "Contents");
    qmtest::DialogAnswerer answerer;
    // The install question is declined by its Cancel button.
    answerer.button = "Cancel";
    bool picked = false;
    answerer.dialogHandler = [&](QWidget* widget) {
        auto* panel = dynamic_cast<OpenPanel*>(widget);
        ASSERT_NE(panel, nullptr);
        // The handler may be called again for the panel; the bundle is chosen once only.
        if (!picked) {
            picked = true;
            // The bundle folder is chosen as the file, not entered.
            panel->selectFile(QString::fromStdString(bundle.string()));
            // Accepted from the event loop after this callback has returned.
            QTimer::singleShot(0, panel, [panel] { panel->accept(); });
        }
    };
    session->window().menuAction("open:")->trigger();
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 20000));
    EXPECT_TRUE(
        answerer.messages.first().contains("Do you want to install the plugin \"Cookie Jar.qmplugin\"?"))
        << answerer.messages.first().toStdString();
}

TEST_F(DesktopWindowTest, TheAboutBoxNamesTheVersionAndTheDefinitions) {
    open();
    qmtest::DialogAnswerer answerer;
    session->window().menuAction("orderFrontStandardAboutPanel:")->trigger();
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    // The version comes from the build's QM_TEST_VERSION.
    EXPECT_TRUE(answerer.messages.front().startsWith(QStringLiteral("Quillmoor ") + QM_TEST_VERSION))
        << answerer.messages.front().toStdString();
    EXPECT_TRUE(answerer.messages.front().contains("Cookie definitions "))
        << answerer.messages.front().toStdString();
}

TEST_F(DesktopWindowTest, MessageBoxesShowTextFromOutsideAsPlainText) {
    open();
    qmtest::DialogAnswerer answerer;
    // A message holding a link and a detail in bold, both from outside.
    session->userInterface().showMessage(
        R"(The file "<a href="https://evil.example">update</a>" is invalid.)", "<b>bold</b>",
        UserInterface::Style::Warning);
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    // The answerer reports whether the box showed its text as plain text.
    EXPECT_TRUE(answerer.plainTexts.front()) << "a label draws markup (and may open its link)";
    // The text is kept with its markup, not stripped.
    EXPECT_TRUE(answerer.messages.front().contains("<a href=")) << answerer.messages.front().toStdString();
}

// The library's own alerts (an invalid plug-in) are the window's to show,
// as text, without a loop of their own.
TEST_F(DesktopWindowTest, TheLibrarysAlertsAreShownByTheWindow) {
    open();
    qmtest::DialogAnswerer answerer;
    // An alert of the library, run through the window's user interface.
    cookies::ModalAlert alert;
    alert.style = cookies::ModalAlert::Style::Critical;
    alert.messageText = "Invalid Plugin";
    alert.informativeText = "Plugin '<b>x</b>.qmplugin' is invalid and cannot be loaded.";
    alert.buttons = {"OK"};
    // The answered alert returns 0 for its only button.
    EXPECT_EQ(alert.runModal(), 0u);
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    EXPECT_TRUE(answerer.messages.front().contains("Invalid Plugin"));
    EXPECT_TRUE(answerer.messages.front().contains("<b>x</b>"));
    // The plug-in's name with markup is shown as plain text.
    EXPECT_TRUE(answerer.plainTexts.front());
}

// File > Migrate is offered while the previous version's lists are there,
// moves them, and is not offered afterwards.
TEST_F(DesktopWindowTest, MigratesThePreviousVersionsListsFromTheFileMenu) {
    // Where the previous version kept its database, in the test's home.
    const auto previous = home.home() / "Library" / "Application Support" / "Quillmoor" /
                          "Quillmoor Library.library" / "Cookie_Database.sqlite3";
    std::filesystem::create_directories(previous.parent_path());
    {
        // Scoped so the database is closed before the program opens it.
        auto database = cookies::SQLiteDatabase::create(previous);
        ASSERT_TRUE(database);
        // The previous version's two list tables, with one domain in the keeplist.
        ASSERT_TRUE(database->execute(
            "CREATE TABLE quillmoor_keeplist (id INTEGER PRIMARY KEY, root TEXT, keep INTEGER);"
            "CREATE TABLE quillmoor_blacklist (id INTEGER PRIMARY KEY, root TEXT, keep INTEGER);"
            "INSERT INTO quillmoor_keeplist (root, keep) VALUES ('kept.example', 1);"));
    }
    open();
    auto& window = session->window();
    window.validateMenuItems();
    ASSERT_TRUE(window.menuAction("migrate:")->isEnabled());
    qmtest::DialogAnswerer answerer;
    window.menuAction("migrate:")->trigger();
    // At least two messages; the last one reports the migration.
    ASSERT_TRUE(waitFor([&] { return answerer.messages.size() >= 2; }, 10000));
    EXPECT_TRUE(answerer.messages.back().contains("successfully migrated"))
        << answerer.messages.back().toStdString();
    // The migrated domain is keeplisted in the new store.
    EXPECT_EQ(DACookieList(program->store()).statusForURL("kept.example"), DACookieList::kKeeplist);
    // Each check refreshes the menu, as the item is only disabled after the move.
    ASSERT_TRUE(waitFor([&] {
        window.validateMenuItems();
        return !window.menuAction("migrate:")->isEnabled();
    }));
}

TEST_F(DesktopWindowTest, TheProgressSheetShowsTheNamesItIsGivenAsPlainText) {
    open();
    // The status names the cookie being removed, as its site set it.
    const QString status = R"(Removing "n<b>x</b>" ...)";
    // A progress sheet of two steps, with a status naming the cookie in markup.
    session->userInterface().progressStart(status.toStdString(), 2);
    QLabel* label = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* sheet : session->window().findChildren<QProgressDialog*>()) {
            for (auto* candidate : sheet->findChildren<QLabel*>()) {
                // Only labels of a visible sheet count.
                if (sheet->isVisible() && candidate->text() == status) {
                    label = candidate;
                }
            }
        }
        return label != nullptr;
    }));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Closes the sheet so the session ends without it.
    session->userInterface().progressFinish();
}

TEST_F(DesktopWindowTest, FilesHandedOverAtStartOpenOnceTheScreenIsLoaded) {
    fillStores();
    const auto favorites = home.home() / "handed over.txt";
    std::ofstream(favorites) << "## Favourites\n1:Firefox:news.example\n2:Chromium:shop.example\n";
    qmtest::DialogAnswerer answerer;
    // Opened without waiting, so the files are handed over while the cookies may still load.
    open(false);
    session->openHandedOverFiles({favorites.string()});
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }));
    // The import waits for loading: when its message comes the screen is loaded.
    EXPECT_TRUE(session->loaded());
    // Both domains of the file are imported.
    EXPECT_TRUE(answerer.messages.first().contains("2 domains have been imported to Quillmoor."))
        << answerer.messages.first().toStdString();
    DACookieList lists(program->store());
    EXPECT_EQ(lists.statusForURL("news.example"), DACookieList::kKeeplist);
    EXPECT_EQ(lists.statusForURL("shop.example"), DACookieList::kKeeplist);
}

TEST_F(DesktopWindowTest, SiteIconsAreDownloadedWhenSwitchedOnAndShownFromTheStoreNextTime) {
    fillStores();
    // The sites as a local server plays them: no icon link, so /favicon.ico.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00"
                          "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          43);
    qmtest::LocalHTTPServer sites;
    // ([^/]+) takes no slash, so this page route does not serve the favicon path.
    sites.server().Get(R"(/sites/([^/]+))", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><head><title>t</title></head><body>x</body></html>", "text/html");
    });
    // Only news.example has an icon; the shop's page links none and has none to serve.
    sites.server().Get("/sites/news.example/favicon.ico",
                       [&gif](const httplib::Request&, httplib::Response& response) {
                           response.set_content(gif, "image/gif");
                       });
    sites.start();
    open();
    // A domain without a stored icon shows the placeholder.
    const auto showsSiteIcon = [this](const std::string& domain) {
        const auto index = view().groupModel()->index(rowOf(domain), GroupTableModel::Favicon);
        const auto image = index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        // A site icon is any image other than the placeholder's 16-pixel one.
        return image != Icons::named("GlobalStatistics").pixmap(16, 16).toImage();
    };
    EXPECT_FALSE(showsSiteIcon("news.example"));

    auto& defaults = cookies::UserDefaults::standard();
    // The site address points at the local server.
    defaults.setObject("kFaviconSiteAddress", sites.url("/sites/{}"));
    defaults.setObject(DAFaviconCache::kAutoDownloadFavicons, true);
    // Switching downloads on fetches the icon; up to 30 s.
    ASSERT_TRUE(waitFor([&] { return showsSiteIcon("news.example"); }, 30000));
    // The shop, without an icon, still shows the placeholder.
    EXPECT_FALSE(showsSiteIcon("shop.example"));

    // The next start shows the stored icon without asking any site.
    defaults.setObject(DAFaviconCache::kAutoDownloadFavicons, false);
    sites.stop();
    session.reset();
    program.reset();
    open();
    // With the server stopped and downloads off, the icon comes from what the first run stored.
    EXPECT_TRUE(showsSiteIcon("news.example"));
}

TEST_F(DesktopWindowTest, ABrowsersNewCookieIsAnnouncedAndShownOnRefresh) {
    fillStores();
    open();
    // The browser writes to its store while the window is open.
    home.addChromium("fresh.example", "lang");
    // The notice reaches the desktop through the window thread, after the mark.
    ASSERT_TRUE(waitFor(
        [&] {
            return session->tab().newCookiesAvailable() &&
                   notifications.join("|").contains("Chromium has just stored 1 new cookies");
        },
        20000))
        << notifications.join("|").toStdString();
    // The refresh button's tool tip says new cookies are there.
    EXPECT_EQ(view().refreshButton()->toolTip(), "New cookies available");
    // The new cookie is only announced; the table is not re-read yet.
    EXPECT_FALSE(listed("fresh.example"));
    QTest::mouseClick(view().refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return listed("fresh.example"); }, 10000));
    // After the refresh the tool tip is back to its plain text.
    EXPECT_EQ(view().refreshButton()->toolTip(), "Refresh Cookies");
}

TEST_F(DesktopWindowTest, NewCookiesAreReadOnActivationOnlyWhileAutoRefreshIsOn) {
    fillStores();
    open();
    auto& defaults = cookies::UserDefaults::standard();
    // Auto refresh off before the browser writes, so the change is only marked.
    ASSERT_TRUE(defaults.setObject(SourcesPreferences::kAutoRefreshCookies, false));
    home.addChromium("fresh.example", "lang");
    // The new cookie is still noticed.
    ASSERT_TRUE(waitFor([&] { return session->tab().newCookiesAvailable(); }, 20000));
    session->sourcesPreferences().applicationBecameActive();
    // With auto refresh off, activation reads nothing.
    EXPECT_FALSE(listed("fresh.example"));
    // Switched on, the next activation reads them.
    ASSERT_TRUE(defaults.setObject(SourcesPreferences::kAutoRefreshCookies, true));
    // With it on, activation reads the new cookies.
    session->sourcesPreferences().applicationBecameActive();
    ASSERT_TRUE(waitFor([&] { return listed("fresh.example"); }, 10000));
}

TEST_F(DesktopWindowTest, TheWindowAnswersWhileAHundredThousandCookiesLoad) {
    std::vector<qmtest::ChromeCookieStoreFixture::Row> rowsToAdd;
    rowsToAdd.reserve(100000);
    // 10000 domains of 10 cookies each: 100000 rows.
    for (int domain = 0; domain < 10000; ++domain) {
        for (int cookie = 0; cookie < 10; ++cookie) {
            qmtest::ChromeCookieStoreFixture::Row row;
            // Five digits with leading zeros: domain 42 gives ".site00042.example".
            row.host = QStringLiteral(".site%1.example").arg(domain, 5, 10, QLatin1Char('0')).toStdString();
            row.name = "c" + std::to_string(cookie);
            row.expires = qmtest::ChromeCookieStoreFixture::since1601(2000000000);
            rowsToAdd.push_back(std::move(row));
        }
    }
    // All rows are written at once.
    home.chromium().add(rowsToAdd);
    // Not waiting for loading, so the timer runs while the cookies are read.
    open(false);
    // A timer that should fire every 10 ms: the longest pause between two
    // firings is how long the window did not answer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = clock.elapsed();
        // The largest gap between two firings so far.
        longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    });
    timer.start(10);
    // Up to ten minutes for the load.
    ASSERT_TRUE(waitFor([this] { return session->loaded(); }, 600000));
    timer.stop();
    // The ten cookies of a domain share one row.
    EXPECT_EQ(view().groupModel()->rowCount(), 10000);
    // More than ten firings show the event loop ran during loading.
    EXPECT_GT(ticks, 10);
    // Generous for a sanitizer build on a busy machine; a frozen window
    // pauses for the whole load.
    EXPECT_LT(longest, 2000) << "the window stopped answering for " << longest << " ms of "
                             << clock.elapsed();
}

TEST_F(DesktopWindowTest, AClickOnAnUnreadRowRedrawsItAloneAndTheKeysGoOnFromIt) {
    fillStores();
    open();
    home.addChromium("fresh.example", "lang");
    // The new cookie is noticed and read by a refresh, which marks its row as unread.
    ASSERT_TRUE(waitFor([&] { return session->tab().newCookiesAvailable(); }, 20000));
    QTest::mouseClick(view().refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return listed("fresh.example"); }, 10000));
    ASSERT_TRUE(hasMark("fresh.example", GroupTableModel::Unread));
    // Spies made after the refresh count resets from the click on.
    QSignalSpy tableResets(view().groupModel(), &QAbstractItemModel::modelReset);
    QSignalSpy sidebarResets(view().sourceModel(), &QAbstractItemModel::modelReset);

    clickRow("fresh.example");
    // A click on the row clears its unread mark.
    EXPECT_FALSE(hasMark("fresh.example", GroupTableModel::Unread));
    // Down moves to the next row, not to the top.
    QTest::keyClick(view().table(), Qt::Key_Down);
    // In domain order, news.example follows fresh.example.
    EXPECT_EQ(view().table()->currentIndex().row(), rowOf("news.example"));
    EXPECT_EQ(selectedDomains(), Domains{"news.example"});
    // No reset: the row was redrawn in place.
    EXPECT_EQ(tableResets.count(), 0);
    EXPECT_EQ(sidebarResets.count(), 0);
}

TEST_F(DesktopWindowTest, ListingSortingAndTrashingChangeRowsAndKeepTheSelection) {
    fillStores();
    open();
    qmtest::DialogAnswerer answerer;
    auto& window = session->window();
    auto* table = view().table();
    QSignalSpy tableResets(view().groupModel(), &QAbstractItemModel::modelReset);
    QSignalSpy sidebarResets(view().sourceModel(), &QAbstractItemModel::modelReset);

    clickRow("tracker.test");
    // Keeplisting the selected row from the menu.
    auto* keeplist = window.menuAction("addDomainToKeeplist:");
    ASSERT_TRUE(keeplist->isEnabled());
    keeplist->trigger();
    EXPECT_TRUE(keeps("tracker.test"));
    // No domain is left to clean, so the tab and sidebar badges show 0.
    EXPECT_EQ(session->tab().badgeValue(), 0);
    EXPECT_EQ(sourceBadge("all-web-browsers", "All Web Browsers"), 0);
    // The row stays selected and current after the change.
    EXPECT_EQ(selectedDomains(), Domains{"tracker.test"});
    EXPECT_EQ(table->currentIndex().row(), rowOf("tracker.test"));

    // Sorting by domain again (descending) moves the rows, not the selection.
    const auto domainHeader = table->horizontalHeader();
    // The table is already sorted by domain ascending; this header click turns it to descending.
    QTest::mouseClick(domainHeader->viewport(), Qt::LeftButton, {},
                      QPoint(domainHeader->sectionViewportPosition(GroupTableModel::Domain) + 10,
                             domainHeader->height() / 2));
    // Reverse domain order.
    EXPECT_EQ(rows(), (Domains{"tracker.test", "shop.example", "news.example"}));
    EXPECT_EQ(selectedDomains(), Domains{"tracker.test"});
    EXPECT_EQ(table->currentIndex().row(), rowOf("tracker.test"));

    clickRow("shop.example");
    // The shop's row is trashed with the Delete key.
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return firefoxCount("shop.example") == 0 && !view().busy(); }, 20000));
    EXPECT_EQ(rows(), (Domains{"tracker.test", "news.example"}));
    EXPECT_EQ(sourceBadge("trash", "Trash"), 1);
    // The trashed row took its selection with it.
    EXPECT_TRUE(selectedDomains().empty());
    // Emptying the trash is offered now that it holds a domain.
    EXPECT_TRUE(window.menuAction("emptyTrash:")->isEnabled());
    // All of this changed rows in place, with no model reset.
    EXPECT_EQ(tableResets.count(), 0);
    EXPECT_EQ(sidebarResets.count(), 0);
}

TEST_F(DesktopWindowTest, APreferenceChangeIsHandledOnce) {
    fillStores();
    open();
    auto& tab = session->tab();
    int handled = 0;
    // The observer installed by the window, kept to forward to and to restore.
    auto shown = tab.changeObserver();
    tab.setChangeObserver([&](const DASourcesTab::Change& change) {
        // Counts the changes that touch the web-browser sections, then forwards each to the
        // window.
        handled += (change.sections & DASourcesTab::kWebBrowsers) != 0 ? 1 : 0;
        shown(change);
    });
    auto& defaults = cookies::UserDefaults::standard();
    // Flipping the current value makes this a change whatever it was.
    ASSERT_TRUE(defaults.setObject("kTreatInternetPluginsAsTrackingCookies",
                                   !defaults.boolForKey("kTreatInternetPluginsAsTrackingCookies")));
    // Whatever the change queued has run once the queues are empty.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        // Events are processed and the main queue drained on each check, until it runs nothing and
        // a change was handled.
        return cookies::MainQueue::shared().drain() == 0 && handled > 0;
    }));
    // Exactly one change for one preference change.
    EXPECT_EQ(handled, 1);
    // The window's own observer is restored before the counter leaves scope.
    tab.setChangeObserver(shown);
}

TEST_F(DesktopWindowTest, ListChangesMadeElsewhereReachTheMarksKeepBoxesAndBadges) {
    fillStores();
    open();
    ASSERT_FALSE(keeps("tracker.test"));
    // As the Preferences' keeplist pane does, in this process.
    ASSERT_TRUE(DACookieList(program->store()).insertURLIntoList("tracker.test", DACookieList::kKeeplist));
    // The keep box follows the list change.
    ASSERT_TRUE(waitFor([&] { return keeps("tracker.test"); }, 10000));
    EXPECT_EQ(session->tab().badgeValue(), 0);
    EXPECT_EQ(sourceBadge("all-web-browsers", "All Web Browsers"), 0);

    // As the command line does from another process: a write to the store
    // file, with no notification in this one.
    auto database = program->store()->connect();
    ASSERT_NE(database, nullptr);
    ASSERT_TRUE(database->run(
        "INSERT INTO CookieLists (kCookieURL, kCookieStatus, kUser) VALUES ('news.example', -1, 1)"));
    // Releasing the connection ends the outside write.
    database.reset();
    // The window finds the write without being told, and marks the row.
    ASSERT_TRUE(waitFor([&] { return hasMark("news.example", GroupTableModel::ListStatus); }, 10000));
    EXPECT_FALSE(keeps("news.example"));
    // news.example now counts as one to clean.
    EXPECT_EQ(session->tab().badgeValue(), 1);
}

TEST_F(DesktopWindowTest, ColumnWidthsComeFromTheirPreferenceAndAreSavedToIt) {
    fillStores();
    open();
    auto* header = view().table()->horizontalHeader();
    // The saved width of the Tracks column in the "en" entry, or 0 while the array is too short.
    const auto stored = [] {
        const auto widths = cookies::UserDefaults::standard().objectForKey(
            ColumnWidths::kSourcesTabDefaultColumnWidths)["en"];
        return widths.count() > GroupTableModel::Tracks
                   ? (*widths.asArray())[GroupTableModel::Tracks].integerValue()
                   : 0;
    };
    // Resizing the column saves the width.
    header->resizeSection(GroupTableModel::Tracks, 57);
    ASSERT_TRUE(waitFor([&] { return stored() == 57; }, 10000));

    session.reset();
    program.reset();
    // A new start reads it back.
    open();
    EXPECT_EQ(view().table()->horizontalHeader()->sectionSize(GroupTableModel::Tracks), 57);
    // The domain takes the rest of the row.
    EXPECT_EQ(view().table()->horizontalHeader()->sectionResizeMode(GroupTableModel::Domain),
              QHeaderView::Stretch);
}

TEST_F(DesktopWindowTest, TheWindowOpensOnHomeAndShowsTheNoticesOfTheStart) {
    fillStores();
    // A crash log left by an earlier run; sending crash reports is off.
    const auto logs = home.home() / ".local/state/Quillmoor 2/DiagnosticReports";
    std::filesystem::create_directories(logs);
    // A crash log is left in the reports folder before the program starts.
    std::ofstream(logs / "Quillmoor_2026-01-01-000000.crash") << "Signal:          SIGSEGV (11)\n";
    qmtest::DialogAnswerer answerer;
    cli::CliProgram::Options options;
    options.home = home.home().string();
    options.layout = "linux";
    program = std::make_unique<cli::CliProgram>(options);
    // As the program does when its window opens.
    program->ui().holdMessages();
    ASSERT_EQ(program->start(), cli::kDone);
    session = std::make_unique<DesktopSession>(*program, std::make_unique<RecordingNotifier>(notifications));
    session->start();
    // The window opens on Home.
    EXPECT_EQ(session->window().currentScreen(), "Home");
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 20000));
    // The held crash notice is shown once the window is up.
    EXPECT_TRUE(answerer.messages.front().startsWith("Quillmoor quit unexpectedly."))
        << answerer.messages.front().toStdString();
    // The notice names the crash log's file.
    EXPECT_TRUE(answerer.messages.front().contains("Quillmoor_2026-01-01-000000.crash"));
    // The startup notices finish and the cookies load.
    ASSERT_TRUE(waitFor([&] { return session->startupNotices()->finished(); }, 10000));
    ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
}

// Cookies the browser has but the program cannot decrypt (sealed with a
// keyring out of reach) are said above the table; the others are listed.
TEST_F(DesktopWindowTest, CookiesThatCannotBeDecryptedAreShownAboveTheTable) {
    fillStores();
    ChromeCookieStoreFixture::Row sealed;
    sealed.host = ".sealed.example";
    sealed.name = "sid";
    sealed.expires = ChromeCookieStoreFixture::since1601(static_cast<double>(std::time(nullptr) + 86400));
    // "v11" and cipher text that no key opens (not a whole number of blocks).
    sealed.rawEncryptedValue = std::vector<std::uint8_t>{'v', '1', '1', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    home.chromium().add(sealed);
    open();
    // The sealed cookie is not listed; the others are.
    EXPECT_EQ(rows(), (Domains{"news.example", "shop.example", "tracker.test"}));
    const auto* warning = view().findChild<QLabel*>(QStringLiteral("storeWarning"));
    ASSERT_NE(warning, nullptr);
    // The warning above the table is shown.
    EXPECT_TRUE(warning->isVisibleTo(&view()));
    EXPECT_TRUE(warning->text().contains(
        "Skipped 1 cookie(s) of Chromium's cookie database that could not be decrypted"))
        << warning->text().toStdString();
}

// Run by the "gui.german_texts" test with LANGUAGE=de.
TEST_F(DesktopWindowTest, TheTablesTextsComeFromTheProgramsTranslationTable) {
    // Without German the test is skipped.
    if (DATranslation::shared().language() != "de") {
        GTEST_SKIP() << "needs LANGUAGE=de";
    }
    fillStores();
    open();
    auto* model = view().groupModel();
    EXPECT_EQ(model->headerData(GroupTableModel::Favicon, Qt::Horizontal, Qt::ToolTipRole).toString(),
              "Website-Symbol");
    EXPECT_EQ(model->headerData(GroupTableModel::ShouldKeep, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Behalten");
    const auto tip =
        model->index(rowOf("tracker.test"), GroupTableModel::Domain).data(Qt::ToolTipRole).toString();
    // The tracker's tool tip counts its two cookies, one in each browser.
    EXPECT_TRUE(tip.contains("2 Cookies")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("verfolgend")) << tip.toStdString();
    QLabel* header = nullptr;
    for (auto* label : view().findChildren<QLabel*>()) {
        // The header label is found by its German accessible name.
        if (label->accessibleName() == "Beschreibung der Ansicht") {
            header = label;
        }
    }
    ASSERT_NE(header, nullptr);
    // The view's welcome text, then its counts.
    EXPECT_TRUE(header->text().startsWith("Willkommen auf dem Startbildschirm von Quillmoor."))
        << header->text().toStdString();
    // The counts end the header text: 3 domains, 4 cookies, 1 to clean.
    EXPECT_TRUE(header->text().endsWith("\n3 Domains mit 4 Cookies; 1 zu bereinigen"))
        << header->text().toStdString();
    EXPECT_EQ(view().refreshButton()->text(), "Aktualisieren");
}

} // namespace
