// The Home screen in the window: the shipped home page with the user's own
// numbers, its buttons into the program, the page's script bridge, and the
// error page when the maker's page cannot be reached.
#include "CliProgram.h"
#include "DAHomeTab.h"
#include "DesktopSession.h"
#include "DialogAnswerer.h"
#include "GuiTestHome.h"
#include "HomeView.h"
#include "UserDefaults.h"
#include "WaitFor.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

class HomeScreenTest : public ::testing::Test {
  protected:
    HomeScreenTest() {
        setenv("QUILLMOOR_ROOT", home.root().c_str(), 1);
        home.addChromium(".ads.tracker.test", "__utma");
        home.addChromium("news.example", "lang");
        home.addFirefox(".ads.tracker.test", "__utmz");
    }
    ~HomeScreenTest() override {
        session.reset();
        program.reset();
        unsetenv("QUILLMOOR_ROOT");
    }

    void open() {
        cli::CliProgram::Options options;
        options.home = home.home().string();
        options.layout = "linux";
        program = std::make_unique<cli::CliProgram>(options);
        ASSERT_EQ(program->start(), cli::kDone);
        session = std::make_unique<DesktopSession>(*program);
        session->start();
        ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
    }

    QWebEnginePage* page() {
        // The view has no meta-object of its own: found by its name.
        auto* view = static_cast<HomeView*>(session->window().findChild<QWidget*>(QStringLiteral("home")));
        return view == nullptr ? nullptr : view->webView()->page();
    }

    // Runs a script in the page and waits for its answer.
    QVariant evaluate(const QString& script) {
        QVariant answer;
        bool done = false;
        page()->runJavaScript(script, [&](const QVariant& value) {
            answer = value;
            done = true;
        });
        waitFor([&] { return done; }, 20000);
        return answer;
    }

    QString textOf(const QString& id) {
        return evaluate(QStringLiteral("(document.getElementById('%1') || {}).textContent || ''").arg(id))
            .toString();
    }

    qmtest::GuiTestHome home;
    std::unique_ptr<cli::CliProgram> program;
    std::unique_ptr<DesktopSession> session;
};

} // namespace

TEST_F(HomeScreenTest, TheShippedPageShowsTheUsersCookiesAndLeadsIntoTheProgram) {
    open();
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_EQ(session->window().currentScreen(), QStringLiteral("Home"));
    ASSERT_TRUE(waitFor([&] { return !textOf("toClean").isEmpty(); }, 30000)) << "the summary never appeared";
    EXPECT_EQ(textOf("toClean"), QStringLiteral("One-click cleaning would remove 2 cookies."));
    EXPECT_EQ(textOf("all"), QStringLiteral("3 cookies of 2 domains, 2 of them tracking cookies."));
    const auto rows =
        evaluate(QStringLiteral("Array.from(document.querySelectorAll('#browsers tr')).map(r => "
                                "Array.from(r.cells).map(c => c.textContent).join('/')).join(';')"))
            .toString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Chromium/2/1"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Mozilla Firefox/1/1"))) << rows.toStdString();
    // Refresh reloads the page while Home is current.
    EXPECT_EQ(session->window().menuAction("refresh:")->text(), QStringLiteral("Refresh"));

    // The page's buttons lead into the other screens.
    evaluate(QStringLiteral("document.getElementById('sources').click(); true"));
    ASSERT_TRUE(
        waitFor([&] { return session->window().currentScreen() == QStringLiteral("Sources"); }, 10000));
}

TEST_F(HomeScreenTest, ThePagesMessagesAreShownAsTheyAre) {
    open();
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_TRUE(waitFor([&] { return !textOf("toClean").isEmpty(); }, 30000));
    qmtest::DialogAnswerer answerer;
    evaluate(QStringLiteral(
        "new QWebChannel(qt.webChannelTransport, c => c.objects.Quillmoor.showMessage('50% off %@')); true"));
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 10000));
    EXPECT_EQ(answerer.messages.first(), QStringLiteral("Message from JavaScript\n50% off %@"));
}

TEST_F(HomeScreenTest, AnUnreachableHomePageShowsTheErrorPage) {
    open();
    // The maker's host, as a closed port of this machine.
    ASSERT_TRUE(cookies::UserDefaults::standard().setObject(DAHomeTab::kHomePageHost, "127.0.0.1:9"));
    // The window opened on Home: shown again, it asks for its page again.
    session->window().tabAction(QStringLiteral("Sources"))->trigger();
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_TRUE(waitFor([&] { return textOf("again") == QStringLiteral("Try Again"); }, 30000));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("The page could not be loaded."));
    ASSERT_TRUE(cookies::UserDefaults::standard().removeObjectForKey(DAHomeTab::kHomePageHost));
}
