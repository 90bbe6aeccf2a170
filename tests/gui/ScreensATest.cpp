// The Maintain and Statistics screens and the inspector, driven as a user
// drives them on a home with a Chromium and a Firefox profile.
#include "CliProgram.h"
#include "DACleaningStatisticsManager.h"
#include "DAInspectorViewController.h"
#include "DAStatisticsTab.h"
#include "DesktopSession.h"
#include "DialogAnswerer.h"
#include "GroupTableModel.h"
#include "GuiTestHome.h"
#include "InspectorWindow.h"
#include "MaintainView.h"
#include "SourcesView.h"
#include "StatisticsView.h"
#include "UserDefaults.h"
#include "WaitFor.h"
#include "WeeklyRemovalsChart.h"
#include "WindowSessionTest.h"
#include "WorldMapView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

// Relies on WindowSessionTest for home, program, session and open().
class ScreensATest : public qmtest::WindowSessionTest {
  protected:
    // A file of `size` bytes in the home folder.
    void writeFile(const std::string& relative, std::size_t size) {
        // Relative to the fake home folder.
        const auto path = home.home() / relative;
        std::filesystem::create_directories(path.parent_path());
        // Fills the file with `size` 'x' characters; for example 2048 bytes shows as "2.0 KB".
        std::ofstream(path) << std::string(size, 'x');
    }

    template <typename View> View* screen(const QString& identifier) {
        // Shows the screen first, so its view exists before the search.
        session->window().showScreen(identifier);
        // The views have no meta-object of their own: found by their C++ type.
        for (auto* widget : session->window().findChildren<QWidget*>()) {
            // Returns the first match in findChildren order, or nullptr when no widget has that
            // type.
            if (auto* view = dynamic_cast<View*>(widget)) {
                return view;
            }
        }
        return nullptr;
    }
};

TEST_F(ScreensATest, MaintainMeasuresRunsTheCheckedTaskAndMeasuresAgain) {
    home.addChromium("news.example", "lang");
    writeFile(".cache/chromium/Default/Cache/data_1", 2048);
    writeFile("Downloads/report.pdf", 1024);
    open();
    // Every download counts, whatever its age.
    cookies::UserDefaults::standard().setObject("kDeleteDownloadsByAge", false);
    // Maintain starts measuring when shown, hence the wait on measuring() below.
    auto* maintain = screen<MaintainView>("Maintain");
    ASSERT_NE(maintain, nullptr);
    ASSERT_TRUE(waitFor([&] { return !maintain->measuring(); }));
    // Task 1 counts the 2048-byte cache file and task 4 the 1024-byte download.
    EXPECT_EQ(maintain->sizeLabel(1)->text(), "2.0 KB");
    EXPECT_EQ(maintain->sizeLabel(4)->text(), "1.0 KB");
    EXPECT_TRUE(maintain->summaryLabel()->text().startsWith("Quillmoor can free up to "));
    EXPECT_TRUE(maintain->summaryLabel()->text().contains("of space on your computer."));

    // Caches are checked from the start; the downloads stay unchecked.
    EXPECT_TRUE(maintain->taskBox(1)->isChecked());
    EXPECT_FALSE(maintain->taskBox(4)->isChecked());
    // Confirms the run by clicking "Run Tasks" in the question that follows.
    qmtest::DialogAnswerer answerer;
    answerer.button = "Run Tasks";
    QTest::mouseClick(maintain->runButton(), Qt::LeftButton);
    // The tasks cannot be ticked while they run.
    EXPECT_FALSE(maintain->taskBox(4)->isEnabled());
    // Done when the cache task reads "Clean" and the new measurement has finished.
    ASSERT_TRUE(waitFor([&] { return maintain->sizeLabel(1)->text() == "Clean" && !maintain->measuring(); }))
        << answerer.messages.join("|").toStdString();
    // The question's text and informative text, joined by a newline.
    EXPECT_EQ(answerer.messages.front(),
              "Quillmoor will now run the selected maintenance tasks.\nPlease note that the items marked for "
              "deletion will be permanently deleted.");
    EXPECT_FALSE(std::filesystem::exists(home.home() / ".cache/chromium/Default/Cache/data_1"));
    EXPECT_TRUE(std::filesystem::exists(home.home() / "Downloads/report.pdf"));
    // Unchecked, the download was not removed, and it still measures 1.0 KB.
    EXPECT_EQ(maintain->sizeLabel(4)->text(), "1.0 KB");
    EXPECT_TRUE(maintain->runButton()->isEnabled());
    EXPECT_TRUE(maintain->taskBox(4)->isEnabled());
}

TEST_F(ScreensATest, MaintainLocalStorageNeedsTheWarningAgreed) {
    open();
    auto* maintain = screen<MaintainView>("Maintain");
    ASSERT_NE(maintain, nullptr);
    qmtest::DialogAnswerer answerer;
    // The first click declines the warning, which leaves the box unchecked.
    answerer.button = "Cancel";
    maintain->taskBox(2)->click();
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 10000));
    EXPECT_TRUE(answerer.messages.front().startsWith(
        "Cleaning the HTML Local & Global Storage will reset your web browsers' extensions."));
    EXPECT_FALSE(maintain->taskBox(2)->isChecked());

    answerer.button = "Continue";
    maintain->taskBox(2)->click();
    // A second message means the warning came again and was accepted this time.
    ASSERT_TRUE(waitFor([&] { return answerer.messages.size() == 2; }, 10000));
    EXPECT_TRUE(maintain->taskBox(2)->isChecked());
}

TEST_F(ScreensATest, TheCleanMenuItemRunsTheTasksWhileMaintainIsShown) {
    writeFile(".cache/chromium/Default/Cache/data_1", 2048);
    open();
    auto* maintain = screen<MaintainView>("Maintain");
    ASSERT_NE(maintain, nullptr);
    ASSERT_TRUE(waitFor([&] { return !maintain->measuring(); }));
    auto* clean = session->window().menuAction("clean:");
    // Brings the menu's text and enabled state up to date for the screen now shown.
    session->window().validateMenuItems();
    EXPECT_EQ(clean->text(), "Run Tasks");
    ASSERT_TRUE(clean->isEnabled());
    qmtest::DialogAnswerer answerer;
    answerer.button = "Cancel";
    clean->trigger();
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 10000));
    EXPECT_TRUE(
        answerer.messages.front().startsWith("Quillmoor will now run the selected maintenance tasks."));
    // Declined: the cache stays.
    EXPECT_TRUE(std::filesystem::exists(home.home() / ".cache/chromium/Default/Cache/data_1"));
}

TEST_F(ScreensATest, StatisticsShowTheRecordedRemovalsInOutlineChartAndMap) {
    home.addChromium("news.example", "lang");
    home.addFirefox("shop.example", "theme");
    open();
    const auto cookie = [](const std::string& domain) {
        return *cookies::DAHTTPCookie::createCookieWithURL(domain, "id", 1800000000, "v", 3, false);
    };
    // Three removals: the two marked true count as tracking, and two are from .de domains, one
    // from .uk.
    ASSERT_TRUE(DACleaningStatisticsManager::storeObjectsInStatistics({{cookie("ads.example.de"), true},
                                                                       {cookie("shop.example.de"), false},
                                                                       {cookie("news.bbc.co.uk"), true}},
                                                                      program->store()));

    auto* statistics = screen<StatisticsView>("Statistics");
    ASSERT_NE(statistics, nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return !statistics->tab().loading() && statistics->outline()->topLevelItemCount() > 0; }));
    EXPECT_EQ(statistics->summaryLabel()->text(),
              "Since you have started using Quillmoor, you have deleted 2 tracking cookies.");
    auto* outline = statistics->outline();
    // Nine top-level rows; indexes 6 and 7 group the removals by date and by country.
    ASSERT_EQ(outline->topLevelItemCount(), 9);
    EXPECT_EQ(outline->topLevelItem(0)->text(1), "N/A");
    EXPECT_EQ(outline->topLevelItem(1)->text(1), "2");
    // The two cookies in the stores.
    EXPECT_EQ(outline->topLevelItem(2)->text(1), "2");
    auto* byDate = outline->topLevelItem(6);
    ASSERT_EQ(byDate->childCount(), 2);
    EXPECT_TRUE(byDate->child(0)->text(0).startsWith("Today - "));
    EXPECT_EQ(byDate->child(0)->text(1), "3");
    EXPECT_TRUE(byDate->child(1)->text(0).startsWith("Week "));
    auto* byCountry = outline->topLevelItem(7);
    ASSERT_EQ(byCountry->childCount(), 2);
    // The first country has the two .de removals; the map pins below are "de" and "gb".
    EXPECT_EQ(byCountry->child(0)->text(1), "2");
    EXPECT_EQ(outline->topLevelItem(8)->text(0), "Installed Web Browsers");
    EXPECT_EQ(outline->topLevelItem(8)->childCount(), 2);

    ASSERT_EQ(statistics->chart()->shownWeeks().size(), 1u);
    // All three removals fall in one week.
    EXPECT_EQ(statistics->chart()->shownWeeks()[0].count, 3);
    std::vector<QString> pins;
    for (const auto& pin : statistics->map()->pins()) {
        pins.push_back(pin.code);
        EXPECT_TRUE(WorldMapView::pinLocation(pin.code).has_value()) << pin.code.toStdString();
    }
    EXPECT_EQ(pins, (std::vector<QString>{"de", "gb"}));

    QTest::mouseClick(statistics->shareButton(), Qt::LeftButton);
    // Compares the first twelve space-separated words of the shared text.
    EXPECT_EQ(QApplication::clipboard()->text().section(' ', 0, 11),
              "#Quillmoor from @orrindale helped me remove 2 tracking cookies from my computer!");
}

TEST_F(ScreensATest, InspectorRemovesTheChosenCookie) {
    home.addChromium("news.example", "lang");
    home.addChromium("news.example", "theme");
    home.addFirefox("shop.example", "theme");
    open();
    auto& view = *session->window().sourcesView();
    auto* model = view.groupModel();
    // Ends at the last row whose domain is news.example, or -1 if there is none.
    int row = -1;
    for (int index = 0; index < model->rowCount(); ++index) {
        if (model->index(index, GroupTableModel::Domain).data().toString() == "news.example") {
            row = index;
        }
    }
    ASSERT_GE(row, 0);
    auto* table = view.table();
    // Selects the domain by clicking its cell, as a user would, before inspect() runs.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(model->index(row, GroupTableModel::Domain)).center());

    qmtest::DialogAnswerer answerer;
    // Tracks the handler's progress through ticks: waiting for the data, removing, done.
    enum class Step { Waiting, Removing, Done } step = Step::Waiting;
    QStringList factsShown;
    // The answerer calls this every 20 ms while the inspector is open and no message box is
    // showing.
    answerer.dialogHandler = [&](QWidget* widget) {
        auto* inspector = dynamic_cast<InspectorWindow*>(widget);
        // A failed ASSERT here returns only from the lambda, not from the test.
        ASSERT_NE(inspector, nullptr);
        if (step == Step::Waiting && inspector->ready()) {
            for (int index = 0; index < inspector->factsTable()->rowCount(); ++index) {
                factsShown << inspector->factsTable()->item(index, 0)->text() + "=" +
                                  inspector->factsTable()->item(index, 1)->text();
            }
            auto* cookies = inspector->cookiesTable();
            for (int index = 0; index < cookies->rowCount(); ++index) {
                if (cookies->item(index, 0)->text() == "lang") {
                    cookies->selectRow(index);
                }
            }
            EXPECT_TRUE(inspector->removeButton()->isEnabled());
            step = Step::Removing;
            // Clicked from the event loop, so that questions on the way are answered.
            QTimer::singleShot(0, inspector, [inspector] { inspector->removeButton()->click(); });
        } else if (step == Step::Removing && inspector->cookiesTable()->rowCount() == 1) {
            EXPECT_EQ(inspector->cookiesTable()->item(0, 0)->text(), "theme");
            step = Step::Done;
            // Sends a Space key to the cookies table; the test then waits until no inspector is
            // visible.
            QTimer::singleShot(0, inspector,
                               [inspector] { QTest::keyClick(inspector->cookiesTable(), Qt::Key_Space); });
        }
    };
    // A stuck inspector fails the test instead of hanging it.
    QTimer::singleShot(60000, &view, [] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* inspector = dynamic_cast<InspectorWindow*>(widget)) {
                inspector->reject();
            }
        }
    });
    // The inspector opens window-modal and returns at once.
    view.inspect();
    // Done when no InspectorWindow is visible.
    ASSERT_TRUE(qmtest::waitFor(
        [] {
            const auto windows = QApplication::topLevelWidgets();
            return std::none_of(windows.begin(), windows.end(), [](QWidget* widget) {
                return dynamic_cast<InspectorWindow*>(widget) != nullptr && widget->isVisible();
            });
        },
        70000));
    // Lists the answered message texts if the handler did not reach Done.
    EXPECT_EQ(step, Step::Done) << answerer.messages.join("|").toStdString();
    EXPECT_TRUE(factsShown.contains("Web Address=news.example"));
    // The news.example domain had two cookies, lang and theme, both added to Chromium.
    EXPECT_TRUE(factsShown.contains("Cookies=2"));
    EXPECT_TRUE(factsShown.contains("Cookie Owners=1"));
    // Counted directly in the Chromium store: lang is gone, theme stays, and Firefox is untouched.
    EXPECT_EQ(home.chromium().count("host_key = 'news.example' AND name = 'lang'"), 0);
    EXPECT_EQ(home.chromium().count("host_key = 'news.example' AND name = 'theme'"), 1);
    EXPECT_EQ(home.firefox().count("host = 'shop.example'"), 1);
}

} // namespace
