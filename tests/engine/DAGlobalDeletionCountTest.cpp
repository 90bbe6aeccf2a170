/*
 * Tests the deletion counter against a local HTTP server that answers every query with one fixed
 * body. The server logs each query's request, value and api parameters together with the
 * application-name header. Each test builds a DAGlobalDeletionCount from settings that name that
 * server, calls downloadGlobalCount or incrementGlobalCountBy, and calls waitUntilIdle before
 * checking the count, which reads -1 while it is unknown. Completion notifications are counted
 * through the default notification center, delivered on the posting thread.
 */
#include "DAGlobalDeletionCount.h"

#include "DACookieFilterConstants.h"
#include "NotificationCenter.h"
#include "ScopedObservation.h"
#include "TestSupport.h"

#include "LocalHTTPServer.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace cookies;

namespace {

// The maker's counting service, on a local port.
class CountServer {
  public:
    // The handler runs on the server's threads, so the query log is kept under mutex_ and
    // queries() returns a copy.
    explicit CountServer(std::string answer) : answer_(std::move(answer)) {
        local_.server().Get("/php/api.php",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::lock_guard lock(mutex_);
                                queries_.push_back(request.get_param_value("request") +
                                                   " value=" + request.get_param_value("value") +
                                                   " api=" + request.get_param_value("api") +
                                                   " app=" + request.get_header_value("kApplicationName"));
                                response.set_content(answer_, "application/json");
                            });
        local_.start();
    }
    std::string host() const { return local_.host(); }
    std::vector<std::string> queries() {
        std::lock_guard lock(mutex_);
        return queries_;
    }

  private:
    std::string answer_;
    std::mutex mutex_;
    std::vector<std::string> queries_;
    // Declared last, so it is destroyed before the answer and log that its handler reads.
    qmtest::LocalHTTPServer local_;
};

DAGlobalDeletionCount::Settings settingsFor(const std::string& host) {
    DAGlobalDeletionCount::Settings settings;
    settings.host = host;
    settings.apiKey = "key123";
    return settings;
}

class DAGlobalDeletionCountTest : public ::testing::Test {
  protected:
    // The observation lasts only for this call, so only notifications posted while action runs are
    // counted.
    int countNotifications(const std::function<void()>& action) {
        std::atomic<int> posts{0};
        auto& center = NotificationCenter::defaultCenter();
        ScopedObservation observation(center,
                                      center.addObserver(DACookieFilterDownloadCompletedNotification, nullptr,
                                                         NotificationCenter::Delivery::PostingThread,
                                                         [&](const Notification&) { ++posts; }));
        action();
        return posts.load();
    }
    std::shared_ptr<HTTPClient> client = std::make_shared<HTTPClient>(std::filesystem::path());
};

TEST_F(DAGlobalDeletionCountTest, ReadsTheCountThenReportsBatches) {
    // The server gives the count as a string, which is read as 100. The first query carries no
    // value; reporting 5 sends the new total 105, and each of the two calls posts one
    // notification.
    CountServer server(R"({"globalDeletionCount": "100"})");
    DAGlobalDeletionCount count(settingsFor(server.host()), client);
    EXPECT_EQ(count.globalDeletionCount(), -1);
    const int posts = countNotifications([&] {
        count.downloadGlobalCount();
        count.waitUntilIdle();
        EXPECT_EQ(count.globalDeletionCount(), 100);
        count.incrementGlobalCountBy(5);
        count.waitUntilIdle();
    });
    EXPECT_EQ(count.globalDeletionCount(), 105);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(server.queries(),
              (std::vector<std::string>{"globalDeletionCount value= api=key123 app=QUILLMOOR",
                                        "globalDeletionCount value=105 api=key123 app=QUILLMOOR"}));
}

TEST_F(DAGlobalDeletionCountTest, AFailedReadLeavesTheCountUnknownAndSkipsReports) {
    // A bound socket that never listens refuses connections while it is held.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the system choose a free port, which getsockname then
    // reads back.
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string deadHost = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    DAGlobalDeletionCount count(settingsFor(deadHost), client);
    qmtest::LogCapture log;
    count.downloadGlobalCount();
    count.waitUntilIdle();
    EXPECT_EQ(count.globalDeletionCount(), -1);
    EXPECT_TRUE(log.contains("[DAMutableURLRequest] Quillmoor has encountered an error:"));
    // With the count still unknown, an increment leaves it at -1 rather than making it 3.
    count.incrementGlobalCountBy(3);
    count.waitUntilIdle();
    EXPECT_EQ(count.globalDeletionCount(), -1);
    ::close(socketFd);
}

TEST_F(DAGlobalDeletionCountTest, AnAnswerThatIsNoJSONObjectReadsAsZero) {
    CountServer server("<html>maintenance</html>");
    DAGlobalDeletionCount count(settingsFor(server.host()), client);
    qmtest::LogCapture log;
    count.downloadGlobalCount();
    count.waitUntilIdle();
    // A body that is not JSON is logged and read as 0 rather than left unknown.
    EXPECT_EQ(count.globalDeletionCount(), 0);
    EXPECT_TRUE(log.contains("[ERROR] Failed to create dictionary from JSON string."));
}

TEST_F(DAGlobalDeletionCountTest, AHugeAnswerIsRefusedAndTheCountStaysUnknown) {
    // The body is padded past 1 << 20 bytes, which the client refuses, so the count 7 inside it is
    // never read.
    CountServer server(R"({"globalDeletionCount": "7", "padding": ")" + std::string(1 << 20, 'x') + "\"}");
    DAGlobalDeletionCount count(settingsFor(server.host()), client);
    qmtest::LogCapture log;
    count.downloadGlobalCount();
    count.waitUntilIdle();
    EXPECT_EQ(count.globalDeletionCount(), -1);
    EXPECT_TRUE(log.contains("larger than")) << "the refusal is logged";
}

TEST_F(DAGlobalDeletionCountTest, SwitchedOffNothingIsSent) {
    CountServer server(R"({"globalDeletionCount": 7})");
    auto settings = settingsFor(server.host());
    // Here the count is a JSON number, but with enabled false neither call reaches the server: the
    // count stays unknown and no query is logged.
    settings.enabled = false;
    DAGlobalDeletionCount count(settings, client);
    count.downloadGlobalCount();
    count.incrementGlobalCountBy(2);
    count.waitUntilIdle();
    EXPECT_EQ(count.globalDeletionCount(), -1);
    EXPECT_TRUE(server.queries().empty());
}

} // namespace
