/*
 * Tests the domain inspector. It covers the facts, cookie rows and status shown for one domain of
 * a loaded cookie browser, list changes, cookie removal, the optional server check, and the
 * desktop actions. The fixture adopts the test thread as the main queue, seeds two fake browsers,
 * and counts edited notifications from any sender. load() builds a fresh browser with a scripted
 * history so visit counts can vary. inspect() wraps a domain's group in an inspector and runs
 * setupInspector before returning it. Injected options replace the server address lookup, URL
 * opening and file revealing.
 */
#include "DAInspectorViewController.h"

#include "DACookieList.h"
#include "DASmartCleaningManager.h"
#include "LocalHTTPServer.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace wftest;

namespace {

class DAInspectorViewControllerTest : public WorkflowTest {
  protected:
    DAInspectorViewControllerTest() {
        // Adopting the current thread lets MainQueue::runUntil run work posted to the main queue
        // from inside the test.
        cookies::MainQueue::shared().adoptCurrentThread();
        // Four cookies of shop.example, one of them tracking, in two browsers.
        chrome->cookies = {stored("shop.example", "_visitor"), stored("shop.example", "lang"),
                           stored("shop.example", "theme", false, "")};
        firefox->cookies = {stored("shop.example", "AUTH_token", true), stored("other.example", "lang")};
        // A null sender means every edited notification is counted. The observer is removed in the
        // destructor so the lambda never outlives the fixture.
        edited = cookies::NotificationCenter::defaultCenter().addObserver(
            DAInspectorViewController::kEditedNotification, nullptr,
            cookies::NotificationCenter::Delivery::PostingThread,
            [this](const cookies::Notification&) { ++edits; });
    }
    ~DAInspectorViewControllerTest() override {
        cookies::NotificationCenter::defaultCenter().removeObserver(edited);
    }

    void load(long visits = 0) {
        browser = std::make_unique<DACookieBrowser>(*filter, ui, defaults, store);
        // The first and third callbacks derive "visited" and the visit count from visits; the
        // second always answers false.
        browser->setHistory({[visits](const std::string&) { return visits > 0; },
                             [](const std::string&) { return false; },
                             [visits](const std::string&) { return visits; }});
        browser->load();
    }

    std::unique_ptr<DAInspectorViewController> inspect(const std::string& domain,
                                                       DAInspectorViewController::Options options = {}) {
        auto inspector = std::make_unique<DAInspectorViewController>(
            *browser, browser->groupWithDomain(domain), defaults, std::move(options));
        inspector->setupInspector();
        return inspector;
    }

    // Returns the value of the fact with the given label, or a marker naming the label when the
    // row is absent, so a failed comparison shows which row was missing.
    static std::string value(const DAInspectorViewController& inspector, const std::string& label) {
        for (const auto& fact : inspector.facts()) {
            if (fact.label == label) {
                return fact.value;
            }
        }
        return "(no row " + label + ")";
    }

    std::unique_ptr<DACookieBrowser> browser;
    cookies::NotificationCenter::Token edited = 0;
    std::atomic<int> edits{0};
};

TEST_F(DAInspectorViewControllerTest, FactsCookiesAndStatusOfTheDomain) {
    load();
    const auto inspector = inspect("shop.example");
    std::vector<std::pair<std::string, std::string>> facts;
    for (const auto& fact : inspector->facts()) {
        facts.emplace_back(fact.label, fact.value);
    }
    // Tracking Cookies is 1 of 4 cookies, shown as 25.0% to one decimal. Cookie Owners counts the
    // two browsers holding the domain's cookies.
    EXPECT_EQ(facts, (std::vector<std::pair<std::string, std::string>>{
                         {"Web Address", "shop.example"},
                         {"Server Location", "N/A"},
                         {"Server Status", "N/A"},
                         {"Secure", "Yes"},
                         {"Bookmarked", "No"},
                         {"Visited", "No"},
                         {"Cookies", "4"},
                         {"Tracking Cookies", "1 (25.0%)"},
                         {"Cookie Owners", "2"},
                         {"Associated Lists", "None"},
                     }));
    EXPECT_EQ(inspector->status().text, "This domain uses tracking cookies.");

    std::map<std::string, std::tuple<std::string, std::string, bool>> rows;
    for (const auto& row : inspector->cookieRows()) {
        // Rows are keyed by name so icon, value and tracking flag can be compared regardless of
        // row order.
        rows[row.name] = {row.icon, row.value, row.tracking};
    }
    EXPECT_EQ(rows["_visitor"], std::make_tuple(std::string("Tracking"), std::string("en"), true));
    EXPECT_EQ(rows["AUTH_token"], std::make_tuple(std::string("Secure"), std::string("en"), false));
    EXPECT_EQ(rows["theme"], std::make_tuple(std::string("TrustedCheckmark"), std::string("(Empty)"), false));
    const auto first = inspector->cookieRows().front();
    // rfind at position 0 checks that the tool tip starts with the URL and Expires fields; the
    // creator part is only looked for somewhere in it.
    EXPECT_EQ(first.toolTip.rfind("URL: shop.example, Expires: ", 0), 0u) << first.toolTip;
    EXPECT_NE(first.toolTip.find(", Created by: Google Chrome"), std::string::npos) << first.toolTip;

    // Without a tracking cookie the domain is safe.
    EXPECT_EQ(inspect("other.example")->status().text, "This domain's cookies are safe.");
}

TEST_F(DAInspectorViewControllerTest, VisitsAndListsAsTheyAreWritten) {
    const struct {
        long visits;
        const char* visited;
    } visits[] = {{0, "No"}, {1, "Yes (Once)"}, {5, "Yes (5 times)"}};
    for (const auto& v : visits) {
        load(v.visits);
        EXPECT_EQ(value(*inspect("shop.example"), "Visited"), v.visited);
    }

    const struct {
        int status;
        const char* shown;
    } lists[] = {{DACookieList::kKeeplist, "Keeplist"}, {DACookieList::kBlacklist, "Blacklist"}};
    for (const auto& l : lists) {
        // Each pass writes the domain into the next list and reloads, so Blacklist is the last
        // status stored, which the rule checks below rely on.
        ASSERT_TRUE(DACookieList(store).insertURLIntoList("shop.example", l.status));
        load();
        EXPECT_EQ(value(*inspect("shop.example"), "Associated Lists"), l.shown);
    }
    DASmartCleaningRule rule("Shops");
    // The predicate matches this domain, so Associated Lists shows the rule's name instead of a
    // list.
    rule.setPredicate("domain == \"shop.example\"");
    ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    load();
    const auto ruled = inspect("shop.example");
    EXPECT_EQ(value(*ruled, "Associated Lists"), "Shops");
    // A rule decides: the lists cannot be changed from here.
    EXPECT_FALSE(ruled->validateMenuItem("setListStatus:", std::nullopt));
    // The refusal leaves the stored status at Blacklist and posts no edited notification.
    EXPECT_FALSE(ruled->setListStatus(DACookieList::kKeeplist));
    EXPECT_EQ(DACookieList(store).statusForURL("shop.example"), DACookieList::kBlacklist);
    EXPECT_EQ(edits, 0);
}

TEST_F(DAInspectorViewControllerTest, ListStatusIsWrittenAndAnnounced) {
    load();
    const auto inspector = inspect("shop.example");
    for (const int status : {DACookieList::kKeeplist, DACookieList::kBlacklist}) {
        // Each change is both stored and announced, giving two edits for two calls.
        EXPECT_TRUE(inspector->setListStatus(status));
        EXPECT_EQ(DACookieList(store).statusForURL("shop.example"), status);
    }
    EXPECT_EQ(edits, 2);
}

TEST_F(DAInspectorViewControllerTest, RemovesOneCookieThenTheRest) {
    load();
    const auto inspector = inspect("shop.example");
    const auto rows = inspector->cookieRows();
    const auto lang =
        std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.name == "lang"; });
    ASSERT_NE(lang, rows.end());
    // The row index is looked up by name because the row order is not asserted.
    const auto row = static_cast<std::size_t>(lang - rows.begin());

    // removeCookie needs a selected row, and showInFinder is refused for a browser cookie.
    EXPECT_TRUE(inspector->validateMenuItem("removeCookie:", row));
    EXPECT_FALSE(inspector->validateMenuItem("removeCookie:", std::nullopt));
    EXPECT_FALSE(inspector->validateMenuItem("showInFinder:", row));
    EXPECT_TRUE(inspector->removeCookie(row));
    // Only Chrome's lang is removed. The facts recompute to 3 cookies with 1 tracking cookie
    // (33.3%), and the browser's own group shrinks too.
    EXPECT_EQ(names(chrome->cookies),
              (std::vector<std::string>{"shop.example/_visitor@0", "shop.example/theme@0"}));
    EXPECT_EQ(value(*inspector, "Cookies"), "3");
    EXPECT_EQ(value(*inspector, "Tracking Cookies"), "1 (33.3%)");
    EXPECT_EQ(browser->groupWithDomain("shop.example")->cookies().size(), 3u);
    EXPECT_EQ(edits, 1);

    // Removing all clears every shop.example cookie in both stores but keeps other.example's. The
    // tracking share of an empty domain reads 0 (0.0%).
    EXPECT_TRUE(inspector->removeAllCookies());
    EXPECT_TRUE(chrome->cookies.empty());
    EXPECT_EQ(names(firefox->cookies), (std::vector<std::string>{"other.example/lang@0"}));
    EXPECT_FALSE(inspector->hasCookies());
    EXPECT_EQ(value(*inspector, "Tracking Cookies"), "0 (0.0%)");
    EXPECT_EQ(edits, 2);
}

TEST_F(DAInspectorViewControllerTest, ServerCheckAsksTheSiteOnlyWhenSwitchedOn) {
    qmtest::LocalHTTPServer server;
    std::atomic<int> requests{0};
    std::string applicationName;
    // The handler counts requests, keeps the kApplicationName header and answers 404, so a reached
    // server shows as Active with that code.
    server.server().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        ++requests;
        applicationName = request.get_header_value("kApplicationName");
        response.status = 404;
    });
    server.start();
    load();
    DAInspectorViewController::Options options;
    options.serverAddress = [&server](const std::string&) { return server.url("/"); };
    // A domain whose server is on the user's own network is never probed.
    {
        DAInspectorViewController inspector(*browser, browser->groupWithDomain("shop.example"), defaults,
                                            options);
        qmtest::LogCapture quiet;
        EXPECT_EQ(inspector.checkServerAvailability().icon, DAInspectorViewController::kUnavailable);
        EXPECT_EQ(requests, 0) << "the loopback server was asked";
    }
    // The test server is on the loopback.
    options.publicAddressesOnly = false;

    const struct {
        bool check;
        const char* text;
        const char* mark;
        int requests;
    } cases[] = {
        {false, "N/A", DAInspectorViewController::kNoStatus, 0},
        {true, "Active (404)", DAInspectorViewController::kAvailable, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        requests = 0;
        defaults.setObject(DAInspectorViewController::kInspectorCheckAvailability, c.check);
        DAInspectorViewController inspector(*browser, browser->groupWithDomain("shop.example"), defaults,
                                            options);
        bool ready = false;
        // prepareInspector completes through the main queue, so the test pumps that queue until
        // the callback sets ready, and fails after 30 seconds.
        inspector.prepareInspector([&ready] { ready = true; });
        ASSERT_TRUE(
            cookies::MainQueue::shared().runUntil([&ready] { return ready; }, std::chrono::seconds(30)));
        EXPECT_EQ(inspector.serverStatus().text, c.text);
        EXPECT_EQ(inspector.serverStatus().icon, c.mark);
        EXPECT_EQ(requests, c.requests);
        // The marks were set up on the way.
        EXPECT_EQ(value(inspector, "Tracking Cookies"), "1 (25.0%)");
    }
    // The enabled case sent the application name header as QUILLMOOR.
    EXPECT_EQ(applicationName, "QUILLMOOR");

    // Nobody listening: unavailable with the error's code, and logged.
    const int port = server.port();
    server.stop();
    qmtest::LogCapture log;
    // The port of the stopped server is reused, so the connection fails; the check reports
    // Unavailable with the error's code and logs the error.
    options.serverAddress = [port](const std::string&) {
        return "http://127.0.0.1:" + std::to_string(port) + "/";
    };
    DAInspectorViewController inspector(*browser, browser->groupWithDomain("shop.example"), defaults,
                                        options);
    const auto status = inspector.checkServerAvailability();
    EXPECT_EQ(status.text, "Unavailable (-1004)");
    EXPECT_EQ(status.icon, DAInspectorViewController::kUnavailable);
    EXPECT_TRUE(log.contains("[DAInspectorViewController] Quillmoor has encountered an error: "));
}

TEST_F(DAInspectorViewControllerTest, ServerCheckAsksForNoBodyAndStaysOnTheSite) {
    qmtest::LocalHTTPServer server;
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto record = [&](const httplib::Request& request) {
        std::lock_guard lock(mutex);
        seen.push_back(request.method + " " + request.path);
    };
    server.server().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        record(request);
        response.set_redirect("/home");
    });
    server.server().Get("/home", [&](const httplib::Request& request, httplib::Response& response) {
        record(request);
        // /home answers with 8 << 20 = 8388608 bytes. The check uses HEAD requests, which carry no
        // body, so that content is never downloaded.
        response.set_content(std::string(8 << 20, 'x'), "text/html");
    });
    server.server().Get("/away", [&](const httplib::Request& request, httplib::Response& response) {
        record(request);
        // /away redirects to the same port under the host name localhost. The single expected
        // request shows that this redirect is not followed and that its 302 is reported.
        response.set_redirect("http://localhost:" + std::to_string(server.port()) + "/home");
    });
    server.start();
    load();
    struct Case {
        const char* path;
        const char* text;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases = {
        {"/", "Active (200)", {"HEAD /", "HEAD /home"}},
        {"/away", "Active (302)", {"HEAD /away"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        seen.clear();
        DAInspectorViewController::Options options;
        options.serverAddress = [&server, &c](const std::string&) { return server.url(c.path); };
        options.publicAddressesOnly = false;
        DAInspectorViewController inspector(*browser, browser->groupWithDomain("shop.example"), defaults,
                                            options);
        EXPECT_EQ(inspector.checkServerAvailability().text, c.text);
        // The lock pairs with the one in the handlers, which run on the HTTP server's threads.
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, c.requests);
    }
}

TEST_F(DAInspectorViewControllerTest, VisitAndShowInFolderGoThroughTheDesktop) {
    load();
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    DAInspectorViewController::Options options;
    options.openURL = [&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    options.revealFile = [&revealed](const std::filesystem::path& file) {
        revealed.push_back(file);
        return true;
    };
    const auto inspector = inspect("shop.example", options);
    EXPECT_TRUE(inspector->visitDomain());
    EXPECT_EQ(opened, std::vector<std::string>{"http://shop.example"});
    // Only a Flash cookie (a file of its own) can be shown; these are a browser's.
    EXPECT_FALSE(inspector->showInFinder(0));
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(inspector->validateMenuItem("removeAllCookies:", std::nullopt));
    EXPECT_TRUE(inspector->validateMenuItem("visitDomain:", std::nullopt));

    // A Flash cookie (browser 9) is a file of its own: that file is shown.
    auto flashStore = std::make_shared<FakeStore>();
    flashStore->cookies = {stored("shop.example", "settings")};
    // The filter sees only this one module, reported as installed. Its support folder is inside
    // the temporary home, and the server deletion count is switched off.
    cookies::DACookieFilter::Options flashOptions;
    flashOptions.environment = environment;
    flashOptions.defaults = &defaults;
    flashOptions.modules = [this, flashStore] {
        return std::vector<cookies::DABrowserInstancePtr>{
            std::make_shared<FakeModule>(9, "Flash Player", flashStore, environment)};
    };
    flashOptions.isInstalled = [](cookies::DABrowserInstance&) { return true; };
    flashOptions.applicationSupportDirectory = home.path() / "support";
    flashOptions.shippedDefinitions = home.path() / "none.dat";
    flashOptions.httpClient = std::make_shared<cookies::HTTPClient>(std::filesystem::path());
    flashOptions.serverSettings = cookies::DAGlobalDeletionCount::Settings{};
    flashOptions.serverSettings->enabled = false;
    cookies::DACookieFilter flashFilter(flashOptions);
    DACookieBrowser flashBrowser(flashFilter, ui, defaults, store);
    flashBrowser.load();
    DAInspectorViewController flash(flashBrowser, flashBrowser.groupWithDomain("shop.example"), defaults,
                                    options);
    ASSERT_TRUE(flash.validateMenuItem("showInFinder:", 0));
    EXPECT_TRUE(flash.showInFinder(0));
    ASSERT_EQ(revealed.size(), 1u);
    // The revealed path is the Flash cookie's own file path, taken from the group.
    EXPECT_EQ(revealed[0], flashBrowser.groupWithDomain("shop.example")->cookies()[0].path());
}

} // namespace
