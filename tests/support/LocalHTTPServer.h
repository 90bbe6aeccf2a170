#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace qmtest {

// An HTTP server on a free port of 127.0.0.1, answering on its own thread
// from the handlers the test registers on `server()` before calling start().
class LocalHTTPServer {
  public:
    LocalHTTPServer() = default;
    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;
    ~LocalHTTPServer() { stop(); }

    httplib::Server& server() { return server_; }

    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Stopping a server that has not begun to listen would hang.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace qmtest
