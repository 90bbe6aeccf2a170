// The Home screen in the window: the shipped home page with the user's own
// numbers, its buttons into the program, the page's script bridge, and the
// error page when the maker's page cannot be reached.
#include "CliProgram.h"
#include "DAHomeNavigationPolicy.h"
#include "DAHomeTab.h"
#include "DesktopSession.h"
#include "DialogAnswerer.h"
#include "GuiTestHome.h"
#include "HomeView.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WaitFor.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

class HomeScreenTest : public ::testing::Test {
  protected:
    HomeScreenTest() {
        // Set before any program is created, so it sees the fake root that holds the installed
        // browsers.
        setenv("QUILLMOOR_ROOT", home.root().c_str(), 1);
        // Three cookies in all: two in Chromium, one in Firefox, with two of them on
        // .ads.tracker.test.
        home.addChromium(".ads.tracker.test", "__utma");
        home.addChromium("news.example", "lang");
        home.addFirefox(".ads.tracker.test", "__utmz");
    }
    ~HomeScreenTest() override {
        // The session was built on *program, so it must be destroyed before the program.
        session.reset();
        program.reset();
        unsetenv("QUILLMOOR_ROOT");
    }

    void open() {
        cli::CliProgram::Options options;
        options.home = home.home().string();
        options.layout = "linux";
        program = std::make_unique<cli::CliProgram>(options);
        // An ASSERT here returns only from open(); tests call it first and then use session.
        ASSERT_EQ(program->start(), cli::kDone);
        // Records each URL the view hands to the desktop instead of opening it, and returns true.
        session = std::make_unique<DesktopSession>(*program, nullptr, [this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        session->start();
        // open() returns only once the session reports it has loaded, or the wait times out.
        ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
    }

    HomeView* homeView() {
        // The view has no meta-object of its own: found by its name.
        return static_cast<HomeView*>(session->window().findChild<QWidget*>(QStringLiteral("home")));
    }
    // Null when no home view has been created yet.
    QWebEnginePage* page() { return homeView() == nullptr ? nullptr : homeView()->webView()->page(); }

    // Runs a script in the page and waits for its answer.
    QVariant evaluate(const QString& script) {
        QVariant answer;
        bool done = false;
        // The callback only sets the locals captured by reference; the wait ends once it has run.
        page()->runJavaScript(script, [&](const QVariant& value) {
            answer = value;
            done = true;
        });
        // If no answer comes within 20000 ms, the returned QVariant stays invalid.
        waitFor([&] { return done; }, 20000);
        return answer;
    }

    QString textOf(const QString& id) {
        // A missing element gives an empty string: ({}).textContent is undefined, so the || yields
        // ''.
        return evaluate(QStringLiteral("(document.getElementById('%1') || {}).textContent || ''").arg(id))
            .toString();
    }

    qmtest::GuiTestHome home;
    // What the view handed to the desktop to open.
    std::vector<std::string> opened;
    std::unique_ptr<cli::CliProgram> program;
    std::unique_ptr<DesktopSession> session;
};

} // namespace

TEST_F(HomeScreenTest, TheShippedPageShowsTheUsersCookiesAndLeadsIntoTheProgram) {
    open();
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_EQ(session->window().currentScreen(), QStringLiteral("Home"));
    // The page fills in its summary by script after loading, hence the wait of up to 30 s.
    ASSERT_TRUE(waitFor([&] { return !textOf("toClean").isEmpty(); }, 30000)) << "the summary never appeared";
    EXPECT_EQ(textOf("toClean"), QStringLiteral("One-click cleaning would remove 2 cookies."));
    EXPECT_EQ(textOf("all"), QStringLiteral("3 cookies of 2 domains, 2 of them tracking cookies."));
    // Joins each row's cells with '/' and the rows with ';'.
    const auto rows =
        evaluate(QStringLiteral("Array.from(document.querySelectorAll('#browsers tr')).map(r => "
                                "Array.from(r.cells).map(c => c.textContent).join('/')).join(';')"))
            .toString();
    // Chromium holds 2 cookies, 1 of them tracking; Firefox holds 1 cookie, which is tracking, so
    // the totals are 3 and 2.
    EXPECT_TRUE(rows.contains(QStringLiteral("Chromium/2/1"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Mozilla Firefox/1/1"))) << rows.toStdString();
    // Refresh reloads the page while Home is current.
    EXPECT_EQ(session->window().menuAction("refresh:")->text(), QStringLiteral("Refresh"));

    // The page's buttons lead into the other screens.
    evaluate(QStringLiteral("document.getElementById('sources').click(); true"));
    // The click only schedules the switch, so the test waits for the current screen to become
    // Sources.
    ASSERT_TRUE(
        waitFor([&] { return session->window().currentScreen() == QStringLiteral("Sources"); }, 10000));
}

TEST_F(HomeScreenTest, ThePagesMessagesAreShownAsTheyAre) {
    open();
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_TRUE(waitFor([&] { return !textOf("toClean").isEmpty(); }, 30000));
    qmtest::DialogAnswerer answerer;
    // Reaches the exported object Quillmoor over a new channel; the text contains '%' and '%@' to
    // show it is not treated as a format.
    evaluate(QStringLiteral(
        "new QWebChannel(qt.webChannelTransport, c => c.objects.Quillmoor.showMessage('50% off %@')); true"));
    ASSERT_TRUE(waitFor([&] { return !answerer.messages.isEmpty(); }, 10000));
    // Text and informative text, joined by a newline: the bridge's message is the informative
    // text, unchanged.
    EXPECT_EQ(answerer.messages.first(), QStringLiteral("Message from JavaScript\n50% off %@"));
}

TEST_F(HomeScreenTest, AnUnreachableHomePageShowsTheErrorPage) {
    open();
    // The maker's host, as a closed port of this machine.
    ASSERT_TRUE(cookies::UserDefaults::standard().setObject(DAHomeTab::kHomePageHost, "127.0.0.1:9"));
    // The window opened on Home: shown again, it asks for its page again.
    session->window().tabAction(QStringLiteral("Sources"))->trigger();
    // Switching away and back makes Home ask for its page again, now from the unreachable host.
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_TRUE(waitFor([&] { return textOf("again") == QStringLiteral("Try Again"); }, 30000));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("The page could not be loaded."));
    // Removes the host setting again, so it does not reach the later tests.
    ASSERT_TRUE(cookies::UserDefaults::standard().removeObjectForKey(DAHomeTab::kHomePageHost));
}

// The maker's site, served over https from this machine with a certificate
// made for the test.
class MakersSite {
  public:
    explicit MakersSite(const std::string& page) {
        const auto key = folder_.path() / "key.pem";
        const auto certificate = folder_.path() / "certificate.pem";
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key.string() +
            "' -out '" + certificate.string() + "' 2>/dev/null";
        // A non-zero exit status leaves available_ false and starts no server; the test then
        // skips.
        available_ = std::system(command.c_str()) == 0;
        if (!available_) {
            return;
        }
        server_ = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
        // The page is captured by value, so the handler does not depend on the constructor's
        // argument.
        server_->Get("/home", [this, page](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(page, "text/html");
        });
        server_->Get("/style.css", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content("body { color: black; }", "text/css");
        });
        // The port is chosen by the system; host() reports it.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Spins until the server thread is accepting, so host() can be used as soon as the
        // constructor returns.
        while (!server_->is_running()) {
            std::this_thread::yield();
        }
    }
    ~MakersSite() {
        // Joinable only when the server thread was started; stop() makes listen_after_bind return
        // so the join can finish.
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    bool available() const { return available_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The paths asked for, each with whether it carried the program's version.
    std::map<std::string, bool> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Runs on the server thread. A repeated path overwrites its earlier flag.
    void note(const httplib::Request& request) {
        const std::lock_guard lock(mutex_);
        requests_[request.path] = request.has_header("kApplicationVersion");
    }

    // Mutable so that the const requests() can lock it while the server thread writes.
    mutable std::mutex mutex_;
    std::map<std::string, bool> requests_;
    qmtest::TempDir folder_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    bool available_ = false;
};

TEST_F(HomeScreenTest, TheMakersPageHasNoBridgeAndOpensOnlyClickedWebLinksOutside) {
    MakersSite site("<html><head><title>maker</title><link rel='stylesheet' href='/style.css'></head><body>"
                    "<a id='web' href='https://example.org/news' onclick='window.clicks = (window.clicks || "
                    "0) + 1'>news</a>"
                    "<a id='ssh' href='ssh://example.org/'>shell</a></body></html>");
    // Without openssl there is no https site to point the Home tab at.
    if (!site.available()) {
        GTEST_SKIP() << "openssl cannot make a certificate";
    }
    open();
    ASSERT_TRUE(cookies::UserDefaults::standard().setObject(DAHomeTab::kHomePageHost, site.host()));
    // Leaving Home and coming back makes it load the page from the newly set host.
    session->window().tabAction(QStringLiteral("Sources"))->trigger();
    session->window().tabAction(QStringLiteral("Home"))->trigger();
    ASSERT_TRUE(waitFor([&] { return page()->title() == QStringLiteral("maker"); }, 30000))
        << page()->url().toString().toStdString();
    // The page's own request names the program's version; what it loads does not.
    ASSERT_TRUE(waitFor([&] { return site.requests().contains("/style.css"); }, 10000)) << [&] {
        std::string seen;
        for (const auto& [path, version] : site.requests()) {
            seen += path + (version ? " (with version) " : " ");
        }
        return seen;
    }();
    // Exactly two paths were asked for: only the page request has the version header, not the
    // stylesheet.
    EXPECT_EQ(site.requests(), (std::map<std::string, bool>{{"/home", true}, {"/style.css", false}}));
    // The remote document runs without the program's bridge or its script.
    EXPECT_EQ(page(), homeView()->remotePage());
    // No web channel means the page has no way to call back into the program.
    EXPECT_EQ(page()->webChannel(), nullptr);
    EXPECT_EQ(evaluate(QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(evaluate(QStringLiteral("typeof QWebChannel")).toString(), QStringLiteral("undefined"));

    // What the page does by itself is refused: another scheme, a script's
    // navigation or link click, a frame.
    evaluate(QStringLiteral("document.getElementById('ssh').click(); true"));
    evaluate(QStringLiteral("location.href = 'https://example.org/elsewhere'; true"));
    evaluate(QStringLiteral("document.getElementById('web').click(); true"));
    evaluate(QStringLiteral("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                            "{src: 'https://example.org/frame'})); true"));
    // A link the user clicks opens in the default browser, and the page stays.
    const auto box = evaluate(QStringLiteral("(r => [r.x + r.width / 2, r.y + r.height / 2])("
                                             "document.getElementById('web').getBoundingClientRect())"))
                         .toList();
    ASSERT_EQ(box.size(), 2);
    // Mouse events go to the focus proxy, the widget of the view that receives input.
    auto* input = homeView()->webView()->focusProxy();
    ASSERT_NE(input, nullptr);
    // A real mouse click, unlike the script's click in the steps above.
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    // On failure, reports how many clicks the page's onclick counted and where the click landed.
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }, 10000))
        << "clicks seen by the page: "
        << evaluate(QStringLiteral("String(window.clicks)")).toString().toStdString() << " at "
        << box[0].toInt() << "," << box[1].toInt() << " in " << input->metaObject()->className();
    // A single entry shows that the scripted click, navigation and frame above opened nothing
    // outside.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/news"});
    // The page itself did not navigate away on the user's click.
    EXPECT_EQ(page()->title(), QStringLiteral("maker"));
    ASSERT_TRUE(cookies::UserDefaults::standard().removeObjectForKey(DAHomeTab::kHomePageHost));
}

TEST(HomeNavigationPolicyTest, OnlyTheShippedPageAndTheMakersHttpsPagesLoadAndOnlyClickedWebLinksLeave) {
    using Type = DAHomeNavigationPolicy::Type;
    using Decision = DAHomeNavigationPolicy::Decision;
    // Allows only this host and this shipped file.
    const DAHomeNavigationPolicy policy("www.quillmoor.app", "/usr/share/quillmoor/resources/home.html");
    struct Case {
        Type type;
        bool mainFrame;
        const char* url;
        Decision decision;
    };
    // Each case gives a navigation type, whether it targets the main frame, the URL and the
    // expected decision. A host that merely starts or ends with the maker's name is another site,
    // so its click opens externally.
    const Case cases[] = {
        // The shipped page itself, exactly.
        {Type::Typed, true, "file:///usr/share/quillmoor/resources/home.html", Decision::Load},
        {Type::Reload, true, "file:///usr/share/quillmoor/resources/home.html?palette=dark", Decision::Load},
        {Type::LinkClicked, true, "file:///usr/share/quillmoor/resources/error.html", Decision::Refuse},
        {Type::LinkClicked, true, "file:///etc/passwd", Decision::Refuse},
        {Type::Typed, true, "file://evil.example/usr/share/quillmoor/resources/home.html", Decision::Refuse},
        // The maker's host over https only, on its own port.
        {Type::Typed, true, "https://www.quillmoor.app/home", Decision::Load},
        {Type::Redirect, false, "https://WWW.Quillmoor.APP/news?x=1", Decision::Load},
        {Type::Typed, true, "http://www.quillmoor.app/home", Decision::Refuse},
        {Type::LinkClicked, true, "http://www.quillmoor.app/home", Decision::Refuse},
        {Type::Typed, true, "https://www.quillmoor.app:8443/home", Decision::Refuse},
        {Type::Typed, true, "https://user@www.quillmoor.app/home", Decision::Refuse},
        // Look-alikes are other sites.
        {Type::LinkClicked, true, "https://www.quillmoor.app.evil.example/", Decision::OpenExternally},
        {Type::LinkClicked, true, "https://www.quillmoor.app@evil.example/", Decision::OpenExternally},
        {Type::Redirect, true, "https://evil.example/?www.quillmoor.app", Decision::Refuse},
        // Clicked web links in the main frame leave; nothing else does.
        {Type::LinkClicked, true, "https://example.org/", Decision::OpenExternally},
        {Type::LinkClicked, true, "http://example.org/", Decision::OpenExternally},
        {Type::LinkClicked, false, "https://example.org/", Decision::Refuse},
        {Type::Redirect, true, "https://example.org/", Decision::Refuse},
        {Type::Other, true, "https://example.org/", Decision::Refuse},
        {Type::FormSubmitted, true, "https://example.org/", Decision::Refuse},
        {Type::BackForward, true, "https://example.org/", Decision::Refuse},
        {Type::LinkClicked, true, "ssh://example.org/", Decision::Refuse},
        {Type::LinkClicked, true, "smb://server/share", Decision::Refuse},
        {Type::LinkClicked, true, "mailto:support@quillmoor.app", Decision::Refuse},
        {Type::LinkClicked, true, "x-custom-handler:run", Decision::Refuse},
        {Type::LinkClicked, true, "javascript:alert(1)", Decision::Refuse},
        {Type::LinkClicked, true, "not a url", Decision::Refuse},
    };
    for (const auto& c : cases) {
        // As if the user had just clicked.
        EXPECT_EQ(policy.decide({c.url, c.type, c.mainFrame, true}), c.decision)
            << c.url << " (type " << static_cast<int>(c.type) << (c.mainFrame ? ", main frame)" : ", frame)");
        // A page's own link click (a script's) never leaves the view.
        const auto unasked = policy.decide({c.url, c.type, c.mainFrame, false});
        // With the last field false, OpenExternally turns into Refuse and every other decision
        // stays the same.
        EXPECT_EQ(unasked, c.decision == Decision::OpenExternally ? Decision::Refuse : c.decision) << c.url;
    }
    // Without a host or a shipped page, neither loads.
    const DAHomeNavigationPolicy none("", "");
    EXPECT_EQ(none.decide({"https://www.quillmoor.app/home", Type::Typed, true}), Decision::Refuse);
    EXPECT_EQ(none.decide({"file:///", Type::Typed, true}), Decision::Refuse);
}
