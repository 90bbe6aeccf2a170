// Editing, adding and limiting cookies from the window: the dialogs check
// what the user typed before anything is written, the stores take the
// change, the screen and the inspector show it, and Undo puts it back.
#include "CliProgram.h"
#include "CookieEditDialog.h"
#include "DACleaningLock.h"
#include "DesktopSession.h"
#include "DialogAnswerer.h"
#include "Environment.h"
#include "GroupTableModel.h"
#include "GuiTestHome.h"
#include "InspectorWindow.h"
#include "LifetimeCapDialog.h"
#include "SourcesView.h"
#include "WaitFor.h"
#include "WindowSessionTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

// Returns the first visible top-level widget of the type, or nullptr; the editor is found this way
// because it is not the widget the answerer was called for.
template <typename Dialog> Dialog* shownDialog() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<Dialog*>(widget); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

class CookieEditingTest : public qmtest::WindowSessionTest {
  protected:
    // Fills the add dialog with a Firefox cookie "sid" = "s1" of the domain
    // and saves it.
    static void addFirefoxCookie(CookieEditDialog* editor, const QString& domain) {
        // Chooses the first entry whose text contains "Firefox"; if none does, findText gives -1
        // and no browser is chosen.
        editor->browserChoice()->setCurrentIndex(
            editor->browserChoice()->findText("Firefox", Qt::MatchContains));
        editor->domainField()->setText(domain);
        editor->nameField()->setText("sid");
        editor->valueField()->setText("s1");
        // 300 days ahead, longer than the ten-day cap applied in the lifetime test.
        editor->expiryField()->setDateTime(QDateTime::currentDateTime().addDays(300));
        // The accept is queued so it runs once the answerer's callback has returned to the event
        // loop showing the dialog.
        QTimer::singleShot(0, editor, [editor] { editor->accept(); });
    }

    // Scans the model rows for the domain and selects the first matching table row.
    void selectDomain(const QString& domain) {
        auto* model = view().groupModel();
        for (int index = 0; index < model->rowCount(); ++index) {
            if (model->index(index, GroupTableModel::Domain).data().toString() == domain) {
                view().table()->selectRow(index);
                return;
            }
        }
        // FAIL() returns from this helper only; the calling test goes on and fails on later steps.
        FAIL() << "no row of " << domain.toStdString();
    }

    // Same scan as selectDomain, but only reports whether the domain has a row.
    bool listsDomain(const QString& domain) {
        auto* model = view().groupModel();
        for (int index = 0; index < model->rowCount(); ++index) {
            if (model->index(index, GroupTableModel::Domain).data().toString() == domain) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

TEST(CookieEditDialogTest, WhatABrowserWouldRefuseIsSaidAndTheDialogStays) {
    cookies::DAHTTPCookie::Values values;
    values.name = "sid";
    values.value = "abc";
    values.domain = "shop.example";
    // One day from now, so the unchanged cookie is valid and only the filled-in fault can be
    // refused.
    values.expires =
        cookies::Date::fromTimeIntervalSince1970(static_cast<double>(std::time(nullptr) + 86400));
    values.comment = "2";
    const auto cookie = cookies::DAHTTPCookie::cookieWithValues(values);
    // Each case names itself for the failure message, changes one field, and gives text the
    // problem label must contain.
    struct Case {
        const char* what;
        std::function<void(CookieEditDialog&)> fill;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"a value with ;", [](CookieEditDialog& d) { d.valueField()->setText("a;b"); }, "\";\""},
        {"an expiry passed",
         [](CookieEditDialog& d) { d.expiryField()->setDateTime(QDateTime::currentDateTime().addDays(-2)); },
         "has passed"},
        {"an expiry too far",
         [](CookieEditDialog& d) { d.expiryField()->setDateTime(QDateTime::currentDateTime().addDays(500)); },
         "400 days"},
        {"same-site none without secure",
         [](CookieEditDialog& d) {
             d.secureBox()->setChecked(false);
             // The same-site entry is found by its item data "none", not by its shown text.
             d.sameSiteChoice()->setCurrentIndex(d.sameSiteChoice()->findData("none"));
         },
         "must be secure"},
    };
    for (const auto& test : cases) {
        // A fresh dialog per case, so one case's input never carries into the next.
        CookieEditDialog dialog(cookie, "Firefox");
        dialog.show();
        test.fill(dialog);
        // With a refused input, accept keeps the dialog open and records no change.
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << test.what;
        EXPECT_FALSE(dialog.change().has_value()) << test.what;
        // The message must name the reason, e.g. "400 days" for an expiry 500 days ahead.
        EXPECT_TRUE(dialog.problemLabel()->text().contains(test.problem))
            << test.what << ": " << dialog.problemLabel()->text().toStdString();
    }
    // Saved as it was shown, the cookie keeps its expiry; a new value is taken.
    CookieEditDialog dialog(cookie, "Firefox");
    dialog.valueField()->setText("xyz");
    // This dialog is never shown; accept still checks the input and records the change.
    dialog.accept();
    ASSERT_TRUE(dialog.change().has_value());
    EXPECT_EQ(dialog.change()->after.value(), "xyz");
    // The untouched expiry field gives back the cookie's own expiry, not a rounded or shifted one.
    EXPECT_EQ(dialog.change()->after.expiresDate(), cookie.expiresDate());
    // The change carries the original cookie too, which Undo can restore.
    EXPECT_EQ(dialog.change()->before, cookie);
}

// A site may set markup in a cookie's texts: shown as rich text, a label
// would load the image it names (reading /dev/zero until memory runs out).
TEST(CookieEditDialogTest, TheCookiesOwnTextsAreShownAsTheyAre) {
    cookies::DAHTTPCookie::Values values;
    values.name = "n<b>x</b>";
    values.value = "abc";
    values.domain = "<i>shop</i>.example";
    values.path = R"(/a<img src="/dev/zero">)";
    values.comment = "2";
    const auto cookie = cookies::DAHTTPCookie::cookieWithValues(values);
    const QString browser = QStringLiteral("Fire<u>fox</u>");
    const QStringList shown = {browser, "<i>shop</i>.example", "n<b>x</b>", R"(/a<img src="/dev/zero">)"};

    CookieEditDialog dialog(cookie, browser);
    // Checked before the dialog is shown: laid out as rich text, it would
    // not come back.
    for (const auto& text : shown) {
        QLabel* label = nullptr;
        // Keeps the last label whose text matches exactly.
        for (auto* candidate : dialog.findChildren<QLabel*>()) {
            if (candidate->text() == text) {
                label = candidate;
            }
        }
        ASSERT_NE(label, nullptr) << "no label shows " << text.toStdString();
        // A missing label or one not set to plain text fails at once.
        ASSERT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    }
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
}

TEST(CookieEditDialogTest, ANewCookieNeedsADomainANameAndABrowser) {
    // With an empty browser list there is nothing to choose, so a typed name alone gives no
    // change.
    CookieEditDialog noBrowser({}, "shop.example");
    noBrowser.nameField()->setText("sid");
    noBrowser.accept();
    EXPECT_FALSE(noBrowser.change().has_value());

    // One browser with ID 2; the added cookie takes that ID, as checked below.
    CookieEditDialog dialog({{2, "Firefox"}}, "");
    dialog.nameField()->setText("sid");
    // A text with spaces is refused as a domain, and the problem label says so.
    dialog.domainField()->setText("not a host");
    dialog.accept();
    EXPECT_FALSE(dialog.change().has_value());
    EXPECT_FALSE(dialog.problemLabel()->text().isEmpty());

    // The same dialog, now with a valid domain: a leading dot is accepted and kept as typed.
    dialog.domainField()->setText(".shop.example");
    dialog.valueField()->setText("42");
    dialog.accept();
    ASSERT_TRUE(dialog.change().has_value());
    // No before-cookie: the change is an addition.
    EXPECT_FALSE(dialog.change()->before.has_value());
    EXPECT_EQ(dialog.change()->after.domain(), ".shop.example");
    EXPECT_EQ(dialog.change()->after.value(), "42");
    EXPECT_EQ(dialog.change()->after.browserID(), 2);
    // The new cookie has an expiry though none was typed here.
    EXPECT_FALSE(dialog.change()->after.isSessionOnly());
}

TEST_F(CookieEditingTest, TheInspectorEditsACookieInItsStoreAndUndoPutsItBack) {
    home.addFirefox("shop.example", "theme");
    home.addChromium("news.example", "lang");
    open();
    selectDomain("shop.example");

    qmtest::DialogAnswerer answerer;
    // Waiting until the inspector is ready, then Editing once the edit button is clicked, Saved
    // once the editor is accepted, Done once the table shows the new value.
    enum class Step { Waiting, Editing, Saved, Done } step = Step::Waiting;
    // Each call looks at the step first, so calls before the inspector is ready or before the new
    // value reaches its table do nothing.
    answerer.dialogHandler = [&](QWidget* widget) {
        // The editor opens above the inspector.
        if (auto* editor = shownDialog<CookieEditDialog>()) {
            if (step == Step::Editing) {
                editor->valueField()->setText("dark");
                step = Step::Saved;
                QTimer::singleShot(0, editor, [editor] { editor->accept(); });
            }
            return;
        }
        auto* inspector = dynamic_cast<InspectorWindow*>(widget);
        ASSERT_NE(inspector, nullptr);
        // Row 0 is the shop's only cookie; selecting it must enable the edit button.
        if (step == Step::Waiting && inspector->ready()) {
            inspector->cookiesTable()->selectRow(0);
            EXPECT_TRUE(inspector->editButton()->isEnabled());
            step = Step::Editing;
            // Queued, so the editor opens after this callback returns.
            QTimer::singleShot(0, inspector, [inspector] { inspector->editButton()->click(); });
        } else if (step == Step::Saved && inspector->cookiesTable()->rowCount() == 1 &&
                   inspector->cookiesTable()->item(0, 1)->text() == "dark") {
            step = Step::Done;
            QTimer::singleShot(0, inspector, [inspector] { inspector->accept(); });
        }
    };
    // After 60 s a still-open inspector is rejected, so the wait below ends and the step check
    // reports where it stopped.
    QTimer::singleShot(60000, &view(), [] {
        if (auto* inspector = shownDialog<InspectorWindow>()) {
            inspector->reject();
        }
    });
    // The inspector opens window-modal and returns at once; it closes itself when done.
    view().inspect();
    // 70 s, more than the 60 s timer, so the timer closes a stuck inspector first.
    ASSERT_TRUE(waitFor([] { return shownDialog<InspectorWindow>() == nullptr; }, 70000));
    EXPECT_EQ(step, Step::Done) << answerer.messages.join("|").toStdString();
    // Exactly one row of the shop's cookie now holds the edited value.
    EXPECT_EQ(home.firefox().count("host = 'shop.example' AND name = 'theme' AND value = 'dark'"), 1);

    // Undo is only given once the edit's work has finished.
    ASSERT_TRUE(waitFor([&] { return !view().busy(); }));
    view().undo();
    ASSERT_TRUE(waitFor([&] { return !view().busy(); }));
    // Undo puts the earlier value back in the store.
    EXPECT_EQ(home.firefox().count("host = 'shop.example' AND name = 'theme' AND value = 'v-theme'"), 1)
        << answerer.messages.join("|").toStdString();
    // count("1") counts every row: undo replaced the cookie instead of adding another.
    EXPECT_EQ(home.firefox().count("1"), 1);
}

TEST_F(CookieEditingTest, TheInspectorAndItsEditorShowAMarkedUpPathAsText) {
    // A cookie whose name and path hold markup.
    qmtest::FirefoxCookieStoreFixture::Row row("shop.example", "n<b>x</b>", "v");
    row.path = R"(/a<img src="/dev/zero">)";
    home.firefox().add(row);
    open();
    selectDomain("shop.example");

    qmtest::DialogAnswerer answerer;
    // Waiting, then Editing once the edit button is clicked, then Done once the editor's labels
    // are checked.
    enum class Step { Waiting, Editing, Done } step = Step::Waiting;
    answerer.dialogHandler = [&](QWidget* widget) {
        if (auto* editor = shownDialog<CookieEditDialog>()) {
            if (step == Step::Editing) {
                QStringList plain;
                for (auto* label : editor->findChildren<QLabel*>()) {
                    // Only plain-text labels are collected, so a markup text drawn as rich text
                    // would be missing from the list.
                    if (label->textFormat() == Qt::PlainText) {
                        plain << label->text();
                    }
                }
                EXPECT_TRUE(plain.contains(R"(/a<img src="/dev/zero">)")) << plain.join("|").toStdString();
                EXPECT_TRUE(plain.contains("n<b>x</b>")) << plain.join("|").toStdString();
                step = Step::Done;
                // Rejected: this test changes nothing in the store.
                QTimer::singleShot(0, editor, [editor] { editor->reject(); });
            }
            return;
        }
        auto* inspector = dynamic_cast<InspectorWindow*>(widget);
        ASSERT_NE(inspector, nullptr);
        if (step == Step::Waiting && inspector->ready()) {
            // Title and status line must be plain text, and the cookie's name in the table shows
            // with its tags.
            EXPECT_EQ(inspector->titleLabel()->textFormat(), Qt::PlainText);
            EXPECT_EQ(inspector->titleLabel()->text(), "shop.example");
            EXPECT_EQ(inspector->statusLine()->textFormat(), Qt::PlainText);
            ASSERT_EQ(inspector->cookiesTable()->rowCount(), 1);
            EXPECT_EQ(inspector->cookiesTable()->item(0, 0)->text(), "n<b>x</b>");
            inspector->cookiesTable()->selectRow(0);
            step = Step::Editing;
            QTimer::singleShot(0, inspector, [inspector] { inspector->editButton()->click(); });
        } else if (step == Step::Done) {
            QTimer::singleShot(0, inspector, [inspector] { inspector->accept(); });
        }
    };
    QTimer::singleShot(60000, &view(), [] {
        if (auto* inspector = shownDialog<InspectorWindow>()) {
            inspector->reject();
        }
    });
    // The inspector opens window-modal and returns at once; it closes itself when done.
    view().inspect();
    ASSERT_TRUE(waitFor([] { return shownDialog<InspectorWindow>() == nullptr; }, 70000));
    EXPECT_EQ(step, Step::Done) << answerer.messages.join("|").toStdString();
}

TEST_F(CookieEditingTest, AddedCookiesAppearAndLimitedOnesExpireSooner) {
    home.addFirefox("shop.example", "theme");
    open();
    qmtest::DialogAnswerer answerer;
    // Any problem text already shown is recorded for the failure message before the form is
    // filled.
    answerer.dialogHandler = [&](QWidget* widget) {
        if (auto* editor = dynamic_cast<CookieEditDialog*>(widget)) {
            if (!editor->problemLabel()->text().isEmpty()) {
                answerer.messages << editor->problemLabel()->text();
            }
            addFirefoxCookie(editor, "new.example");
        }
    };
    // The editor opens through the answerer, which fills it with a new Firefox cookie.
    view().addCookie();
    ASSERT_TRUE(waitFor([&] { return home.firefox().count("host = 'new.example' AND value = 's1'") == 1; }))
        << answerer.messages.join("|").toStdString();
    // The row appears only after the window's work is done.
    ASSERT_TRUE(waitFor([&] { return !view().busy() && listsDomain("new.example"); }));

    // Limited to ten days: the new cookie (300 days) is shortened, the one
    // of tomorrow stays.
    answerer.dialogHandler = [&](QWidget* widget) {
        // Called more than once: the first call sets ten days; a later one, once the dialog has
        // counted and enabled its button, checks the count and clicks.
        if (auto* limit = dynamic_cast<LifetimeCapDialog*>(widget)) {
            if (limit->daysField()->value() != 10) {
                limit->daysField()->setValue(10);
            } else if (limit->counted() && limit->limitButton()->isEnabled()) {
                // Only the 300-day cookie is over the ten-day cap.
                EXPECT_EQ(limit->countLabel()->text(), "1 cookies would be shortened.");
                QTimer::singleShot(0, limit, [limit] { limit->limitButton()->click(); });
            }
        }
    };
    view().limitCookieLifetimes();
    // Ten days of cap plus one of slack, in seconds: now + 950400.
    auto inElevenDays = static_cast<long long>(std::time(nullptr)) + 11 * 86400;
    // The fixture says whether this Firefox schema keeps expiries in milliseconds; if so the limit
    // is scaled to match.
    if (home.firefox().expiryInMilliseconds()) {
        inElevenDays *= 1000;
    }
    ASSERT_TRUE(waitFor([&] {
        return home.firefox().count("host = 'new.example' AND expiry < " + std::to_string(inElevenDays)) == 1;
    })) << answerer.messages.join("|").toStdString();
    // The shop's cookie was already under the limit and is counted, not changed.
    EXPECT_EQ(home.firefox().count("host = 'shop.example' AND expiry < " + std::to_string(inElevenDays)), 1);
    ASSERT_TRUE(waitFor([&] { return !view().busy(); }));
}

// A change from the window waits (on its worker) for a cleaning another
// process holds the lock of, and is made once that cleaning is done.
TEST_F(CookieEditingTest, AWindowChangeWaitsForARunningCleaning) {
    home.addFirefox("shop.example", "theme");
    open();
    // Held by the test until it is reset below; while it is held the window's change must wait.
    auto cleaning = DACleaningLock::tryAcquire(cookies::Environment::current());
    ASSERT_TRUE(cleaning);
    qmtest::DialogAnswerer answerer;
    answerer.dialogHandler = [&](QWidget* widget) {
        if (auto* editor = dynamic_cast<CookieEditDialog*>(widget)) {
            addFirefoxCookie(editor, "waited.example");
        }
    };
    view().addCookie();
    // Busy shows the change has started on its worker and is waiting for the lock.
    ASSERT_TRUE(waitFor([&] { return view().busy(); }));
    // The window stays responsive meanwhile, and the store is not touched.
    QApplication::processEvents();
    EXPECT_EQ(home.firefox().count("host = 'waited.example'"), 0);
    // Releasing the lock lets the waiting worker go on and write the cookie.
    cleaning.reset();
    ASSERT_TRUE(waitFor([&] {
        return home.firefox().count("host = 'waited.example' AND value = 's1'") == 1;
    })) << answerer.messages.join("|").toStdString();
    ASSERT_TRUE(waitFor([&] { return !view().busy(); }));
}
