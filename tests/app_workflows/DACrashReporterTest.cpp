/*
 * Tests sending crash logs to a server. DACrashReporter gathers the program's crash logs from a
 * reports folder, including a subfolder but not hidden files or other programs' logs. It posts
 * them with the delegate's metadata as one multipart body to the delegate's address and reports
 * start, any failures and finish to the delegate. Logs are deleted only when the server answers
 * "1"; any other answer, a redirect or a failed transfer keeps them. The later tests drive
 * DAAppDelegate's start-up crash check, which with sending off only tells the user once, and with
 * sending on asks about each new log, remembers a declined one and holds back over plain http or
 * when no window is visible.
 */
#include "DACrashReporter.h"

#include "DAAppDelegate.h"
#include "LibraryConfiguration.h"
#include "LocalHTTPServer.h"
#include "UserDefaults.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace quillmoor;
using namespace wftest;

namespace {

// Answers with a fixed text and records the requests.
struct CrashServer {
    // The handler runs on the server's thread, hence the lock around every recorded field. answer
    // is captured by value so the handler does not depend on the constructor's argument.
    explicit CrashServer(std::string answer) {
        server.server().Post("/crashreporter/index.php",
                             [this, answer](const httplib::Request& request, httplib::Response& response) {
                                 std::lock_guard lock(mutex);
                                 // The multipart body is parsed by the server, not
                                 // kept: its length is recorded, its bytes checked beside.
                                 bodies.push_back(request.get_header_value("Content-Length"));
                                 contentTypes.push_back(request.get_header_value("Content-Type"));
                                 // Stays true once any request has carried a Cookie header.
                                 cookiesSent = cookiesSent || request.has_header("Cookie");
                                 response.set_content(answer, "text/plain");
                             });
        server.start();
    }
    qmtest::LocalHTTPServer server;
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::vector<std::string> contentTypes;
    bool cookiesSent = false;
};

class Listener : public DACrashReporterDelegate {
  public:
    explicit Listener(std::string url) : url_(std::move(url)) {}
    std::string submissionURLForCrashReporter(DACrashReporter&) override { return url_; }
    // These pairs become the first form fields of the body, in this order.
    std::vector<std::pair<std::string, std::string>> metadataForCrashReporter(DACrashReporter&) override {
        return {{"kApplicationName", "Quillmoor"}, {"kApplicationVersion", "2.0.0"}};
    }
    void crashReporterDidStartSubmission(DACrashReporter&) override { events.push_back("start"); }
    void didFailSubmission(DACrashReporter&, const cookies::DAError& error) override {
        // Formatted as "fail <domain> <code> <description>", the exact text the tests compare.
        events.push_back("fail " + error.domain + " " + std::to_string(error.code) + " " +
                         error.localizedDescription());
    }
    void crashReporterDidFinishSubmission(DACrashReporter&) override { events.push_back("finish"); }
    std::vector<std::string> events;

  private:
    std::string url_;
};

class DACrashReporterTest : public WorkflowTest {
  protected:
    // The reports folder and the HTTP client's cache both live under the test's home folder.
    std::filesystem::path reports = home.path() / "DiagnosticReports";
    std::shared_ptr<cookies::HTTPClient> client =
        std::make_shared<cookies::HTTPClient>(home.path() / "cache");

    // Two of the program's logs, one of them in a subfolder, plus one of another program and one
    // hidden file; only the first two should be found.
    void writeLogs() {
        home.write("DiagnosticReports/Quillmoor_2026-12-01-101010_42.crash", "Signal: SIGSEGV (11)\n");
        home.write("DiagnosticReports/older/Quillmoor_2026-11-01-101010_7.crash", "Signal: SIGABRT (6)\n");
        home.write("DiagnosticReports/Other_2026-12-01-101010_9.crash", "not ours");
        home.write("DiagnosticReports/.Quillmoor_hidden.crash", "hidden");
    }
};

} // namespace

TEST_F(DACrashReporterTest, TheBodyAsSentAndAcceptedLogsDeleted) {
    writeLogs();
    CrashServer server("1");
    Listener listener(server.server.url("/crashreporter/index.php"));
    auto reporter = DACrashReporter::initWithDelegate(&listener, reports, "Quillmoor", client);
    EXPECT_TRUE(reporter->reportingEnabled());
    qmtest::LogCapture log;
    reporter->checkForCrashes();
    // Waits for the check to finish before the assertions read what the server recorded.
    reporter->waitUntilFinished();

    ASSERT_EQ(server.bodies.size(), 1u);
    // A fixed boundary makes the body predictable byte for byte.
    EXPECT_EQ(server.contentTypes.front(), "multipart/form-data; boundary=QWERTYUIOP");
    EXPECT_FALSE(server.cookiesSent);
    // The bytes of the body, and as many reached the server.
    const auto body =
        DACrashReporter::requestBody({{"kApplicationName", "Quillmoor"}, {"kApplicationVersion", "2.0.0"}},
                                     {{"Quillmoor_1.crash", {"", "Signal: SIGABRT (6)\n"}},
                                      {"Quillmoor_2.crash", {"", "Signal: SIGSEGV (11)\n"}}});
    // The server keeps only the length, so the body built here from the same metadata and two logs
    // must match it in size.
    EXPECT_EQ(server.bodies.front(), std::to_string(body.size()));
    // Each metadata field and each log is one part; logs share the field name kCrashReports[].
    // Every part's content ends with CRLF, and the closing boundary ends in "--".
    EXPECT_EQ(body, "--QWERTYUIOP\r\n"
                    "Content-Disposition: form-data; name=\"kApplicationName\"\r\n\r\n"
                    "Quillmoor\r\n"
                    "--QWERTYUIOP\r\n"
                    "Content-Disposition: form-data; name=\"kApplicationVersion\"\r\n\r\n"
                    "2.0.0\r\n"
                    "--QWERTYUIOP\r\n"
                    "Content-Disposition: form-data; name=\"kCrashReports[]\"\r\n\r\n"
                    "Signal: SIGABRT (6)\n\r\n"
                    "--QWERTYUIOP\r\n"
                    "Content-Disposition: form-data; name=\"kCrashReports[]\"\r\n\r\n"
                    "Signal: SIGSEGV (11)\n\r\n"
                    "--QWERTYUIOP--\r\n");
    EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_TRUE(
        log.contains("[DACrashReporter] Found crashlog at path \"Quillmoor_2026-12-01-101010_42.crash\", "
                     "preparing for submission ..."));
    EXPECT_TRUE(
        log.contains("[DACrashReporter] Successfully submitted all pending crashreports. Cleaning up ..."));
    // After the "1" answer both of the program's logs are deleted, the subfolder's too, while the
    // other two files stay.
    EXPECT_FALSE(std::filesystem::exists(reports / "Quillmoor_2026-12-01-101010_42.crash"));
    EXPECT_FALSE(std::filesystem::exists(reports / "older/Quillmoor_2026-11-01-101010_7.crash"));
    EXPECT_TRUE(std::filesystem::exists(reports / "Other_2026-12-01-101010_9.crash")) << "not the program's";
    EXPECT_TRUE(std::filesystem::exists(reports / ".Quillmoor_hidden.crash"));
}

TEST_F(DACrashReporterTest, AnyOtherAnswerKeepsTheLogs) {
    writeLogs();
    CrashServer server("0");
    Listener listener(server.server.url("/crashreporter/index.php"));
    auto reporter = DACrashReporter::initWithDelegate(&listener, reports, "Quillmoor", client);
    reporter->submit();
    // An answer other than "1" fails with code -4 and the answer text, and finish is still
    // reported after the failure.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"start",
                                        "fail DACrashReporterErrorDomain -4 Server returned an unrecognised "
                                        "response: 0",
                                        "finish"}));
    EXPECT_EQ(reporter->crashLogs().size(), 2u);
}

// The logs go where the program sends them, never on: an answer that
// redirects the upload (to plain http, another host) is not followed.
TEST_F(DACrashReporterTest, ARedirectIsNotFollowed) {
    writeLogs();
    qmtest::LocalHTTPServer server;
    std::vector<std::string> redirected;
    std::mutex mutex;
    // The upload is answered with a 307 pointing at /elsewhere, which would record anything that
    // reached it.
    server.server().Post("/crashreporter/index.php",
                         [](const httplib::Request&, httplib::Response& response) {
                             response.status = 307;
                             response.set_header("Location", "/elsewhere");
                         });
    server.server().Post("/elsewhere", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        redirected.push_back(request.body);
        response.set_content("1", "text/plain");
    });
    server.start();
    Listener listener(server.url("/crashreporter/index.php"));
    auto reporter = DACrashReporter::initWithDelegate(&listener, reports, "Quillmoor", client);
    reporter->submit();
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(redirected.empty()) << "the logs were sent on";
    }
    // Start, one failure and finish, as for a rejected answer.
    EXPECT_EQ(listener.events.size(), 3u);
    EXPECT_EQ(reporter->crashLogs().size(), 2u) << "not accepted: kept";
}

TEST_F(DACrashReporterTest, AFailedTransferReportsBothErrorsAndKeepsTheLogs) {
    writeLogs();
    int port = 0;
    {
        CrashServer gone("1");
        port = gone.server.port();
    }
    Listener listener("http://127.0.0.1:" + std::to_string(port) + "/crashreporter/index.php");
    auto reporter = DACrashReporter::initWithDelegate(&listener, reports, "Quillmoor", client);
    reporter->submit();
    // Start, the transfer error, the unrecognised-response error with an empty answer, then
    // finish.
    ASSERT_EQ(listener.events.size(), 4u);
    EXPECT_EQ(listener.events[1].rfind("fail NSURLErrorDomain", 0), 0u) << listener.events[1];
    EXPECT_EQ(listener.events[2],
              "fail DACrashReporterErrorDomain -4 Server returned an unrecognised response: ");
    EXPECT_EQ(reporter->crashLogs().size(), 2u);
}

TEST_F(DACrashReporterTest, NoLogsOrReportingOffSendNothing) {
    CrashServer server("1");
    Listener listener(server.server.url("/crashreporter/index.php"));
    auto reporter = DACrashReporter::initWithDelegate(&listener, reports, "Quillmoor", client);
    // The first submit finds no logs; the second has logs but reporting is off. Neither sends or
    // reports an event.
    reporter->submit();
    writeLogs();
    reporter->setReportingEnabled(false);
    reporter->submit();
    EXPECT_TRUE(server.bodies.empty());
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(DACrashReporterTest, WithSendingOffTheStartSaysOnceWhereTheCrashLogIs) {
    // The start-up check looks for logs in this folder under the test home.
    home.write(".local/state/Quillmoor 2/DiagnosticReports/Quillmoor_2026-12-01-101010_42.crash", "crash");
    {
        DAAppDelegate delegate(ui, defaults, environment);
        delegate.checkForCrashes(client);
        EXPECT_EQ(delegate.crashReporter(), nullptr) << "nothing is sent";
    }
    // With sending off, the check makes no reporter and only tells the user the program quit.
    ASSERT_EQ(ui.messages, (std::vector<std::string>{"Quillmoor quit unexpectedly."}));
    // A new delegate with the same defaults does not repeat the message, so the message having
    // been shown is remembered there rather than in the delegate.
    DAAppDelegate later(ui, defaults, environment);
    later.checkForCrashes(client);
    EXPECT_EQ(ui.messages.size(), 1u) << "said once";
}

namespace {

// A start that may send crash reports, to a server of the test.
class CrashSendingTest : public DACrashReporterTest {
  protected:
    CrashSendingTest() {
        // Points the standard defaults at a file under the test home and turns server
        // communications on, so the start-up check may send. The destructor points them at another
        // file so later tests do not see the setting.
        cookies::UserDefaults::resetStandard(home.path() / "standard.plist");
        (void)cookies::UserDefaults::standard().setObject(
            cookies::LibraryConfiguration::kServerCommunicationsEnabled, cookies::PropertyList(true));
        home.write(".local/state/Quillmoor 2/DiagnosticReports/Quillmoor_2026-12-01-101010_42.crash",
                   "crash");
    }
    ~CrashSendingTest() override { cookies::UserDefaults::resetStandard(home.path() / "after.plist"); }

    // Sets the address the delegate's reporter sends to.
    void useAddress(const std::string& address) {
        (void)cookies::UserDefaults::standard().setObject(DAAppDelegate::kCrashReportURL,
                                                          cookies::PropertyList(address));
    }
    // One start: the crash check, run to its end.
    void start(bool visible = true) {
        // Each call builds a new delegate, so only the defaults and the files on disk carry over
        // from one start to the next.
        DAAppDelegate delegate(ui, defaults, environment);
        delegate.setMainWindowVisible(visible);
        delegate.checkForCrashes(client);
        ASSERT_NE(delegate.crashReporter(), nullptr);
        delegate.crashReporter()->waitUntilFinished();
    }
};

} // namespace

TEST_F(CrashSendingTest, EachUploadIsAskedForAndADeclinedLogIsNeverAskedAgain) {
    CrashServer server("1");
    useAddress(server.server.url("/crashreporter/index.php"));
    // Button 0 is "Don't Send", the first and default button.
    ui.script = {{0, false}}; // "Don't Send"
    start();
    ASSERT_EQ(ui.asked(), (std::vector<std::string>{"Quillmoor quit unexpectedly. Send a crash report?"}));
    EXPECT_EQ(ui.questions.front().buttons.front(), "Don't Send") << "not sending is the default";
    EXPECT_TRUE(server.bodies.empty());
    // A second start with only the declined log asks nothing and sends nothing.
    start();
    EXPECT_EQ(ui.questions.size(), 1u) << "a declined log is not asked about again";

    home.write(".local/state/Quillmoor 2/DiagnosticReports/Quillmoor_2026-12-02-101010_43.crash", "again");
    // A new log brings a new question; button 1, "Send", uploads once.
    ui.script = {{1, false}}; // "Send"
    start();
    EXPECT_EQ(ui.questions.size(), 2u);
    ASSERT_EQ(server.bodies.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".local/state/Quillmoor 2/DiagnosticReports/"
                                                      "Quillmoor_2026-12-01-101010_42.crash"))
        << "the declined log was not sent and stays";
}

TEST_F(CrashSendingTest, NothingIsSentOverPlainHttpOrWithoutSomeoneToAsk) {
    CrashServer server("1");
    struct Case {
        std::string address;
        bool visible;
    };
    // The server's own port under a name that is no loopback literal.
    const auto plain =
        "http://quillmoor.invalid:" + std::to_string(server.server.port()) + "/crashreporter/index.php";
    // The first case is plain http with a window visible. The second is the loopback address with
    // no visible window, so nobody can be asked.
    for (const auto& c : {Case{plain, true}, Case{server.server.url("/crashreporter/index.php"), false}}) {
        SCOPED_TRACE(c.address);
        useAddress(c.address);
        // Set to 1, "Send", so any question that were asked would lead to a send; the empty
        // questions and bodies show none was.
        ui.answer = 1;
        qmtest::LogCapture log;
        start(c.visible);
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_TRUE(server.bodies.empty());
        EXPECT_TRUE(log.contains(c.visible ? "Crash reports are sent over https only"
                                           : "Crash reports wait until Quillmoor can ask"));
    }
}
