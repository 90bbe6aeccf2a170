// Every screen as a keyboard or screen-reader user meets it: each visible
// control can take the keyboard focus (toolbar buttons excepted: their
// commands are in the menus) and has a name a screen reader can say.
#include "CliProgram.h"
#include "DesktopSession.h"
#include "GuiTestHome.h"
#include "MainWindow.h"
#include "PreferencesWindow.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

// Walks every ancestor up to the top-level window, so a match at any depth excludes the widget,
// such as a line edit inside a combo box or spin box, or a button on a toolbar.
bool insideToolBarOrView(const QWidget* widget) {
    for (auto* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        // Toolbars, and the parts item views and spin boxes are made of.
        if (qobject_cast<const QToolBar*>(parent) || qobject_cast<const QAbstractItemView*>(parent) ||
            qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)) {
            return true;
        }
        // Matched by class name, so anything inside a web-engine view is skipped without naming a
        // QtWebEngine type.
        if (QString::fromLatin1(parent->metaObject()->className()).startsWith(QLatin1String("QWebEngine"))) {
            return true;
        }
    }
    return false;
}

// Searches every QLabel of the widget's whole window, not only those under the checked root; a
// buddy label with empty text does not count as a name.
bool namedByLabel(const QWidget* widget) {
    for (auto* label : widget->window()->findChildren<QLabel*>()) {
        if (label->buddy() == widget && !label->text().isEmpty()) {
            return true;
        }
    }
    return false;
}

// The visible controls under `root` that a keyboard cannot reach or a screen
// reader cannot name, described for the failure message.
QStringList unreachableOrUnnamed(QWidget* root) {
    QStringList problems;
    // findChildren searches at every depth, so controls inside nested panels and pages are checked
    // too.
    for (auto* widget : root->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                             qobject_cast<QAbstractSpinBox*>(widget);
        // Visibility is judged relative to root, so a control on a hidden page is skipped even
        // when root itself is not on screen.
        if (!control || !widget->isVisibleTo(root) || insideToolBarOrView(widget)) {
            continue;
        }
        // Class and object name, e.g. QPushButton "remove", so a failure says which control to
        // fix.
        const QString what =
            QString::fromLatin1(widget->metaObject()->className()) + " \"" + widget->objectName() + "\"";
        if (widget->focusPolicy() == Qt::NoFocus) {
            problems << what + " takes no keyboard focus";
        }
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        const auto* field = qobject_cast<QLineEdit*>(widget);
        // Any one of these is enough: an accessible name, a button's own text, a line edit's
        // placeholder, or a buddy label.
        const bool named = !widget->accessibleName().isEmpty() || (button && !button->text().isEmpty()) ||
                           (field && !field->placeholderText().isEmpty()) || namedByLabel(widget);
        if (!named) {
            problems << what + " has no accessible name" +
                            (button && !button->toolTip().isEmpty() ? " (tool tip " + button->toolTip() + ")"
                                                                    : QString());
        }
    }
    return problems;
}

class AccessibilityTest : public ::testing::Test {
  protected:
    AccessibilityTest() {
        // The temporary home is a member built before this body runs, so its root exists when it
        // is exported.
        setenv("QUILLMOOR_ROOT", home.root().c_str(), 1);
        home.addChromium(".ads.tracker.test", "__utma");
        home.addFirefox("shop.example", "theme");
    }
    // The session is built on the program, so it is released first, and the variable goes last.
    ~AccessibilityTest() override {
        session.reset();
        program.reset();
        unsetenv("QUILLMOOR_ROOT");
    }

    qmtest::GuiTestHome home;
    std::unique_ptr<cli::CliProgram> program;
    std::unique_ptr<DesktopSession> session;
};

} // namespace

TEST_F(AccessibilityTest, EveryScreenAndPreferencePaneCanBeUsedByKeyboardAndNamed) {
    cli::CliProgram::Options options;
    options.home = home.home().string();
    options.layout = "linux";
    program = std::make_unique<cli::CliProgram>(options);
    ASSERT_EQ(program->start(), cli::kDone);
    session = std::make_unique<DesktopSession>(*program);
    session->start();
    ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
    auto& window = session->window();
    // Each screen gets 300 ms of event processing before its widgets are checked; the screen name
    // labels a failing list.
    for (const char* screen : {"Sources", "Home", "Schedule", "Maintain", "Statistics"}) {
        window.showScreen(QString::fromLatin1(screen));
        QTest::qWait(300);
        EXPECT_EQ(unreachableOrUnnamed(&window), QStringList()) << screen;
    }
    auto& preferences = session->preferences();
    preferences.showPreferences();
    for (const char* pane :
         {"General", "Cleaning", "Maintenance", "Keeplist", "Blacklist", "Tags", "Inspector"}) {
        // The pane identifier is built from its name, e.g. "General" gives
        // "kGeneralPreferencesIdentifier".
        preferences.showPane(std::string("k") + pane + "PreferencesIdentifier");
        // A shorter wait than for the screens, letting the pane lay out before it is checked.
        QTest::qWait(50);
        EXPECT_EQ(unreachableOrUnnamed(&preferences), QStringList()) << pane;
    }
    preferences.close();
}
