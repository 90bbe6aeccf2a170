/*
 * Runs cookies::HTTPClient against a local httplib server. It covers request headers and bodies,
 * timeouts, connection and URL errors, redirect policies, refusal of the loopback, body size
 * limits, and the on-disk cache under each cache policy. LocalServer registers its routes before
 * starting and keeps hit counts, the last seen request and the resource headers under one mutex,
 * since handlers run on server threads while the test reads them. HTTPClientTest gives each test a
 * fresh server and cache folder. entryFile rebuilds an entry's file name as the SHA-256 hex of the
 * full URL, so tests can read or damage entries directly.
 */
#include "HTTPClient.h"

#include "LocalHTTPServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using cookies::HTTPClient;
using cookies::HTTPRequest;
using cookies::HTTPResponse;
using Policy = HTTPRequest::CachePolicy;
using Header = HTTPRequest::Header;

namespace {

// Hashes with OpenSSL's one-shot EVP_Digest and writes each byte as two lowercase hex digits, so
// SHA-256 gives 64 characters. pair holds two digits plus the terminator.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Formats in GMT with gmtime_r in the layout of HTTP date fields. The %a and %b names follow the
// process's LC_TIME locale.
std::string httpDate(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// A web server on 127.0.0.1 with the routes the tests need. "/resource"
// answers "version <n>" (n counts the hits) with the header fields the test
// sets, and 304 when the request's validator matches them.
class LocalServer {
  public:
    // A copy of the last /echo request, taken under the lock so the test never reads fields a
    // handler is writing.
    struct Seen {
        std::string method;
        std::string body;
        httplib::Headers headers;
    };

    // Every route is registered before http_.start(). Handlers that touch shared fields take
    // mutex_ first, because they run on server threads.
    LocalServer() {
        http_.server().Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_header("X-Answer", "42");
            response.set_content("echo", "text/plain; charset=ISO-8859-1");
        });
        http_.server().Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content("posted", "text/plain");
        });
        // Blocks until release() is called or ten seconds pass, so a client timeout shorter than
        // that fails while the handler is still waiting.
        http_.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; });
            response.set_content("late", "text/plain");
        });
        // Sets a cookie on the redirect itself, so tests can see whether the follow-up request
        // carries it.
        http_.server().Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=abc; Path=/");
            response.set_redirect("/echo");
        });
        http_.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/loop");
        });
        // Ten megabytes that travel compressed in a few kilobytes.
        http_.server().Get("/bomb", [](const httplib::Request&, httplib::Response& response) {
            // 10 << 20 is 10,485,760 copies of one letter.
            response.set_content(std::string(10 << 20, 'a'), "text/plain");
        });
        // Off the site: the same server under another host name.
        http_.server().Get("/elsewhere", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://localhost:" + std::to_string(http_.port()) + "/echo");
        });
        http_.server().Get("/missing", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++hits_;
            response.status = 404;
            response.set_content("missing", "text/plain");
        });
        // Answers 304 with no body when If-None-Match equals the ETag or If-Modified-Since equals
        // Last-Modified exactly. Otherwise the body is "version n", where n is the hit count
        // including this hit, so a body shows which hit produced it. lastConditional_ records
        // whether any validator was sent, matching or not.
        http_.server().Get("/resource", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++hits_;
            lastConditional_ = request.has_header("If-None-Match") || request.has_header("If-Modified-Since");
            bool current = false;
            for (const auto& [name, value] : resourceHeaders_) {
                response.set_header(name, value);
                if ((name == "ETag" && request.get_header_value("If-None-Match") == value) ||
                    (name == "Last-Modified" && request.get_header_value("If-Modified-Since") == value))
                    current = true;
            }
            if (current) {
                response.status = 304;
                return;
            }
            response.set_content("version " + std::to_string(hits_), "text/plain");
        });
        // POST counts as a hit like GET but ignores validators, so each POST gets a new version
        // number.
        http_.server().Post("/resource", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++hits_;
            response.set_content("version " + std::to_string(hits_), "text/plain");
        });
        http_.start();
    }

    // Releases /slow first, so a handler still waiting there can return before the server stops.
    ~LocalServer() {
        release();
        http_.stop();
    }

    std::string url(const std::string& path) const { return http_.url(path); }

    // The test may change these between requests; the next /resource hit uses the new list.
    void setResourceHeaders(std::vector<Header> headers) {
        std::lock_guard lock(mutex_);
        resourceHeaders_ = std::move(headers);
    }
    int hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    bool lastConditional() const {
        std::lock_guard lock(mutex_);
        return lastConditional_;
    }
    Seen seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Sets the flag under the lock and notifies outside it. Because /slow waits on a predicate
    // that reads the flag, a release made before the handler waits is not lost.
    void release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

  private:
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        seen_ = {request.method, request.body, request.headers};
    }

    qmtest::LocalHTTPServer http_;
    // mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    int hits_ = 0;
    bool lastConditional_ = false;
    std::vector<Header> resourceHeaders_;
    Seen seen_;
};

// Member order matters: server and cacheFolder are built before client, which takes the cache
// path, and are destroyed after it.
class HTTPClientTest : public ::testing::Test {
  protected:
    HTTPResponse get(const std::string& path, Policy policy) {
        // The third constructor argument is the timeout, 5 here;
        // HTTPClientTest.TimeOutCoversTheWholeRequest shows that 1 expires before a ten-second
        // wait.
        return client.send(HTTPRequest(server.url(path), policy, 5));
    }
    // Where the cache keeps the answer for a path of the server.
    std::filesystem::path entryFile(const std::string& path) const {
        return cacheFolder.path() / "Cache" / sha256Hex(server.url(path));
    }

    LocalServer server;
    qmtest::TempDir cacheFolder;
    HTTPClient client{cacheFolder.path() / "Cache"};
};

// Setting a header name twice replaces the value. The client adds no Cookie header on its own.
// Header lookup in the answer ignores case, as with "x-answer". The charset parameter of
// Content-Type gives textEncodingName.
TEST_F(HTTPClientTest, GetSendsTheRequestHeadersAndReturnsTheAnswer) {
    HTTPRequest request(server.url("/echo"), Policy::ReloadIgnoringLocalCacheData, 5);
    request.setValue("kApplicationName", "QUILLMOOR");
    request.setValue("kApplicationVersion", "1.0");
    request.setValue("kApplicationVersion", "2.0"); // replaces, does not add

    const HTTPResponse response = client.send(request);

    ASSERT_FALSE(response.failed()) << response.errorDescription;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.bodyText(), "echo");
    EXPECT_EQ(response.valueForHeader("x-answer"), "42");
    EXPECT_EQ(response.textEncodingName(), "ISO-8859-1");
    EXPECT_FALSE(response.fromCache);

    const auto seen = server.seen();
    EXPECT_EQ(seen.method, "GET");
    ASSERT_EQ(seen.headers.count("kApplicationName"), 1u);
    EXPECT_EQ(seen.headers.find("kApplicationName")->second, "QUILLMOOR");
    ASSERT_EQ(seen.headers.count("kApplicationVersion"), 1u);
    EXPECT_EQ(seen.headers.find("kApplicationVersion")->second, "2.0");
    EXPECT_EQ(seen.headers.count("Cookie"), 0u);
}

TEST_F(HTTPClientTest, PostSendsTheBodyBytesUnchanged) {
    HTTPRequest request(server.url("/echo"), Policy::ReloadIgnoringLocalCacheData, 5);
    request.method = "POST";
    request.setValue("Content-Type", "application/octet-stream");
    // The body holds CR LF pairs, a NUL and high bytes. sizeof kBody - 1 drops only the literal's
    // terminator, so the embedded NUL is kept.
    static constexpr char kBody[] = "first line\r\n\0\xff\xfe binary\r\n--end--\r\n";
    const std::string body(kBody, sizeof kBody - 1);
    request.setBody(body);

    const HTTPResponse response = client.send(request);

    ASSERT_FALSE(response.failed()) << response.errorDescription;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.bodyText(), "posted");
    const auto seen = server.seen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    ASSERT_EQ(seen.headers.count("Content-Type"), 1u);
    EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/octet-stream");
}

// A 1-second timeout against a handler that waits up to ten seconds. release() afterwards lets the
// handler end quickly once the failed answer is in.
TEST_F(HTTPClientTest, TimeOutCoversTheWholeRequest) {
    const HTTPResponse response =
        client.send(HTTPRequest(server.url("/slow"), Policy::ReloadIgnoringLocalCacheData, 1));
    server.release();

    EXPECT_TRUE(response.failed());
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.errorCode, HTTPResponse::ErrorTimedOut);
    EXPECT_EQ(response.errorDomain, HTTPResponse::kErrorDomain);
    EXPECT_FALSE(response.errorDescription.empty());
    EXPECT_TRUE(response.body.empty());
}

// Binding without listen gets a free port whose connections are refused for as long as the socket
// is open, which is why close comes last. Every URL is tried under two cache policies, and none of
// the error answers may be cached.
TEST(HTTPClientFailureTest, RequestsWithoutAnAnswerReportAnError) {
    // A bound socket that never listens refuses connections for as long as it is held.
    const int socketHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketHandle, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    const struct {
        std::string url;
        long errorCode;
    } cases[] = {
        {refused, HTTPResponse::ErrorCannotConnectToHost},
        {"ftp://127.0.0.1/file", HTTPResponse::ErrorUnsupportedURL},
        {"file:///etc/hostname", HTTPResponse::ErrorUnsupportedURL},
        {"http://[::1/", HTTPResponse::ErrorBadURL},
    };
    qmtest::TempDir folder;
    const HTTPClient client(folder.path());
    for (const auto& testCase : cases) {
        for (const Policy policy : {Policy::ReloadIgnoringLocalCacheData, Policy::ReturnCacheDataElseLoad}) {
            SCOPED_TRACE(testCase.url);
            const HTTPResponse response = client.send(HTTPRequest(testCase.url, policy, 5));
            EXPECT_EQ(response.statusCode, 0);
            EXPECT_EQ(response.errorCode, testCase.errorCode) << response.errorDescription;
            EXPECT_FALSE(client.cachedResponse(testCase.url));
        }
    }
    ::close(socketHandle);
}

// The cookie set by the redirect reaches the follow-up request only when handleCookies is set. The
// final answer carries the last response's fields, not the redirect's Set-Cookie. The later
// request carries no Cookie, so cookies last only for the request that received them.
TEST_F(HTTPClientTest, RedirectsAreFollowedAndCookiesOnlySentWhenHandled) {
    for (const bool handleCookies : {false, true}) {
        SCOPED_TRACE(handleCookies);
        HTTPRequest request(server.url("/redirect"), Policy::ReloadIgnoringLocalCacheData, 5);
        request.handleCookies = handleCookies;

        const HTTPResponse response = client.send(request);

        ASSERT_FALSE(response.failed()) << response.errorDescription;
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.url, server.url("/echo"));
        EXPECT_EQ(response.bodyText(), "echo");
        EXPECT_FALSE(response.valueForHeader("Set-Cookie"))
            << "fields of the redirect leaked into the answer";
        const auto seen = server.seen();
        EXPECT_EQ(seen.headers.count("Cookie"), handleCookies ? 1u : 0u);
    }
    // Nothing of the cookies survives the request that received them.
    const HTTPResponse again = get("/echo", Policy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(server.seen().headers.count("Cookie"), 0u);
    EXPECT_EQ(again.statusCode, 200);
}

TEST_F(HTTPClientTest, RedirectsFollowTheRequestsPolicy) {
    using Redirects = HTTPRequest::RedirectPolicy;
    struct Case {
        Redirects policy;
        std::string path;
        long status;
        std::string finalURL;
    };
    const std::string localhostEcho = server.url("/echo").replace(7, 9, "localhost");
    // SameSite stops at an off-site redirect and at the self-redirect of /loop, returning that 302
    // with the URL it came from. None stops at the first redirect.
    const std::vector<Case> cases = {
        {Redirects::Follow, "/elsewhere", 200, localhostEcho},
        {Redirects::SameSite, "/redirect", 200, server.url("/echo")},
        {Redirects::SameSite, "/elsewhere", 302, server.url("/elsewhere")},
        {Redirects::SameSite, "/loop", 302, server.url("/loop")},
        {Redirects::None, "/redirect", 302, server.url("/redirect")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(static_cast<int>(c.policy)));
        HTTPRequest request(server.url(c.path), Policy::ReloadIgnoringLocalCacheData, 5);
        request.redirects = c.policy;
        const HTTPResponse response = client.send(request);
        ASSERT_FALSE(response.failed()) << response.errorDescription;
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.url, c.finalURL);
    }
}

TEST(HTTPClientSameSiteTest, RedirectsStayOnTheSiteAndNeverLeaveHttps) {
    struct Case {
        const char* from;
        const char* to;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"http://www.d.example/", "https://www.d.example/", true},
        {"https://d.example/", "https://www.d.example/page", true},
        {"https://www.D.example/", "https://d.example/", true},
        {"http://d.example/", "http://www.d.example/", true},
        {"https://d.example/", "http://d.example/", false},
        {"https://www.d.example/", "http://d.example/favicon.ico", false},
        {"https://d.example/", "https://d.example.attacker.test/", false},
        {"https://d.example/", "ftp://d.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(HTTPClient::followsSameSiteRedirect(c.from, c.to), c.followed);
    }
}

TEST_F(HTTPClientTest, PublicAddressesOnlyRefusesTheLoopbackBeforeAnythingIsSent) {
    for (const char* path : {"/echo", "/elsewhere"}) {
        SCOPED_TRACE(path);
        HTTPRequest request(server.url(path), Policy::ReloadIgnoringLocalCacheData, 5);
        request.publicAddressesOnly = true;
        const HTTPResponse response = client.send(request);
        EXPECT_EQ(response.errorCode, HTTPResponse::ErrorCannotConnectToHost);
        EXPECT_EQ(server.seen().method, "") << "the request reached the server";
    }
}

// The limit counts decoded bytes, so a body that arrives compressed still fails at 64 KiB and its
// body is left empty. maximumBodySize 0 means no limit, and all 10 << 20 bytes come through.
TEST_F(HTTPClientTest, TheBodyLimitCountsDecodedBytes) {
    HTTPRequest request(server.url("/bomb"), Policy::ReloadIgnoringLocalCacheData, 5);
    request.maximumBodySize = 64 * 1024;
    const HTTPResponse capped = client.send(request);
    EXPECT_EQ(capped.errorCode, HTTPResponse::ErrorDataLengthExceedsMaximum);
    EXPECT_TRUE(capped.body.empty());
    request.maximumBodySize = 0;
    EXPECT_EQ(client.send(request).body.size(), std::size_t{10} << 20);
}

// Under the default redirect policy a self-redirect ends in a failure with status 0, not in the
// last 302.
TEST_F(HTTPClientTest, EndlessRedirectsStop) {
    const HTTPResponse response = get("/loop", Policy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.errorCode, HTTPResponse::ErrorHTTPTooManyRedirects);
}

// max-age=0 makes the stored answer stale, yet ReturnCacheDataElseLoad returns it without
// contacting the server. There is one hit, fromCache is true, and the stored ETag comes back with
// it.
TEST_F(HTTPClientTest, ReturnCacheDataElseLoadUsesAStoredAnswerWhateverItsAge) {
    server.setResourceHeaders({{"Cache-Control", "max-age=0"}, {"ETag", "\"v\""}});

    const HTTPResponse first = get("/resource", Policy::ReturnCacheDataElseLoad);
    const HTTPResponse second = get("/resource", Policy::ReturnCacheDataElseLoad);

    EXPECT_EQ(server.hits(), 1);
    EXPECT_EQ(first.bodyText(), "version 1");
    EXPECT_FALSE(first.fromCache);
    EXPECT_EQ(second.statusCode, 200);
    EXPECT_EQ(second.bodyText(), "version 1");
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(second.valueForHeader("ETag"), "\"v\"");
    EXPECT_TRUE(std::filesystem::is_regular_file(entryFile("/resource")));
}

// This policy sends no validator and loads every time, but it still replaces the stored entry with
// the newest body, version 2.
TEST_F(HTTPClientTest, ReloadIgnoringLocalCacheDataAlwaysLoadsButStores) {
    server.setResourceHeaders({{"Cache-Control", "max-age=3600"}});

    EXPECT_EQ(get("/resource", Policy::ReloadIgnoringLocalCacheData).bodyText(), "version 1");
    const HTTPResponse second = get("/resource", Policy::ReloadIgnoringLocalCacheData);

    EXPECT_EQ(server.hits(), 2);
    EXPECT_FALSE(server.lastConditional());
    EXPECT_EQ(second.bodyText(), "version 2");
    EXPECT_FALSE(second.fromCache);
    const auto stored = client.cachedResponse(server.url("/resource"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bodyText(), "version 2");
}

// Each validator kind gets its own server and cache. The second request sends that validator, and
// the 304 turns into a 200 carrying the stored body with fromCache set.
TEST(HTTPClientRevalidationTest, ReloadRevalidatingAsksTheServerWithEachValidator) {
    const std::vector<std::vector<Header>> validators = {
        {{"ETag", "\"abc\""}},
        {{"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
    };
    for (const auto& headers : validators) {
        SCOPED_TRACE(headers.front().first);
        LocalServer local;
        qmtest::TempDir folder;
        const HTTPClient fresh(folder.path());
        local.setResourceHeaders(headers);
        const HTTPRequest request(local.url("/resource"), Policy::ReloadRevalidatingCacheData, 5);

        EXPECT_EQ(fresh.send(request).bodyText(), "version 1");
        EXPECT_FALSE(local.lastConditional());
        const HTTPResponse second = fresh.send(request);

        EXPECT_EQ(local.hits(), 2);
        EXPECT_TRUE(local.lastConditional());
        EXPECT_EQ(second.statusCode, 200);
        EXPECT_EQ(second.bodyText(), "version 1");
        EXPECT_TRUE(second.fromCache);
    }
}

// There are three hits. The first stores ETag "one". The second sends it and gets 200 with "two"
// and version 2, which replaces the entry. The third gets a 304, whose Cache-Control is merged
// into the stored fields. With that lifetime the protocol policy then answers from the cache,
// leaving hits at 3.
TEST_F(HTTPClientTest, RevalidationTakesANewBodyAndTheFieldsOfA304) {
    server.setResourceHeaders({{"ETag", "\"one\""}});
    get("/resource", Policy::ReloadRevalidatingCacheData);

    // The resource changed: the new answer replaces the stored one.
    server.setResourceHeaders({{"ETag", "\"two\""}});
    const HTTPResponse changed = get("/resource", Policy::ReloadRevalidatingCacheData);
    EXPECT_TRUE(server.lastConditional());
    EXPECT_EQ(changed.bodyText(), "version 2");
    EXPECT_FALSE(changed.fromCache);

    // A 304 that brings a lifetime makes the stored answer fresh for the protocol policy.
    server.setResourceHeaders({{"ETag", "\"two\""}, {"Cache-Control", "max-age=3600"}});
    const HTTPResponse confirmed = get("/resource", Policy::ReloadRevalidatingCacheData);
    EXPECT_EQ(confirmed.bodyText(), "version 2");
    EXPECT_TRUE(confirmed.fromCache);
    EXPECT_EQ(confirmed.valueForHeader("Cache-Control"), "max-age=3600");
    EXPECT_EQ(server.hits(), 3);

    EXPECT_EQ(get("/resource", Policy::UseProtocolCachePolicy).bodyText(), "version 2");
    EXPECT_EQ(server.hits(), 3);
}

// A fresh max-age or a future Expires serves the second request from the cache with no hit. A past
// or unparsable Expires, max-age=0 overriding Expires, Age 900 beyond max-age 600, or no-cache
// each force a conditional request answered with 304. A validator alone also revalidates. no-store
// and no headers store nothing, so the second request loads version 2 without a validator.
TEST(HTTPClientProtocolPolicyTest, StoredAnswersAreUsedWhileFreshElseRevalidated) {
    const std::time_t now = std::time(nullptr);
    const struct {
        const char* name;
        std::vector<Header> headers;
        bool secondLoads;
        bool conditional;
        bool fromCache;
    } cases[] = {
        {"max-age", {{"Cache-Control", "public, max-age=3600"}, {"ETag", "\"e\""}}, false, false, true},
        {"expires ahead", {{"Expires", httpDate(now + 3600)}}, false, false, true},
        {"expires passed", {{"Expires", httpDate(now - 3600)}, {"ETag", "\"e\""}}, true, true, true},
        {"invalid expires", {{"Expires", "0"}, {"ETag", "\"e\""}}, true, true, true},
        {"max-age beats expires",
         {{"Cache-Control", "max-age=0"}, {"Expires", httpDate(now + 3600)}, {"ETag", "\"e\""}},
         true,
         true,
         true},
        {"age already past max-age",
         {{"Cache-Control", "max-age=600"}, {"Age", "900"}, {"ETag", "\"e\""}},
         true,
         true,
         true},
        {"no-cache", {{"Cache-Control", "no-cache, max-age=3600"}, {"ETag", "\"e\""}}, true, true, true},
        {"no-store", {{"Cache-Control", "no-store"}, {"ETag", "\"e\""}}, true, false, false},
        {"validator only", {{"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}}, true, true, true},
        {"nothing", {}, true, false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LocalServer server;
        qmtest::TempDir folder;
        const HTTPClient client(folder.path());
        server.setResourceHeaders(testCase.headers);
        const HTTPRequest request(server.url("/resource"), Policy::UseProtocolCachePolicy, 5);

        EXPECT_EQ(client.send(request).bodyText(), "version 1");
        const HTTPResponse second = client.send(request);

        // lastConditional is checked only when a second request was sent, since otherwise it still
        // shows the first one.
        EXPECT_EQ(server.hits(), testCase.secondLoads ? 2 : 1);
        if (testCase.secondLoads) {
            EXPECT_EQ(server.lastConditional(), testCase.conditional);
        }
        EXPECT_EQ(second.statusCode, 200);
        EXPECT_EQ(second.fromCache, testCase.fromCache);
        EXPECT_EQ(second.bodyText(), testCase.fromCache ? "version 1" : "version 2");
    }
}

// A 404, a POST and a client built with an empty cache path never store anything. Both requests
// reach the server, and the cache folder stays empty. before is read per row because all rows
// share one server.
TEST(HTTPClientStorageTest, AnswersThatAreNeverStored) {
    LocalServer server;
    qmtest::TempDir folder;
    const HTTPClient cached(folder.path());
    const HTTPClient uncached{std::filesystem::path()};
    const struct {
        const char* name;
        const HTTPClient& client;
        std::string path;
        std::string method;
    } cases[] = {
        {"not found", cached, "/missing", "GET"},
        {"post", cached, "/resource", "POST"},
        {"no cache folder", uncached, "/resource", "GET"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HTTPRequest request(server.url(testCase.path), Policy::ReturnCacheDataElseLoad, 5);
        request.method = testCase.method;
        const int before = server.hits();

        const HTTPResponse first = testCase.client.send(request);
        const HTTPResponse second = testCase.client.send(request);

        EXPECT_EQ(server.hits(), before + 2);
        EXPECT_FALSE(first.failed());
        EXPECT_FALSE(second.fromCache);
        EXPECT_FALSE(testCase.client.cachedResponse(request.url));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Each row damages a freshly stored entry. The next read must log the removal, load again, and
// store the new answer. The last row writes another URL's entry into this URL's file, so an entry
// stored for a different URL counts as unreadable too.
TEST_F(HTTPClientTest, ADamagedEntryIsRemovedAndLoadedAgain) {
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    } cases[] = {
        {"garbage", [](const std::string&) { return std::string("\x01\x02not an entry"); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"body cut short", [](const std::string& entry) { return entry.substr(0, entry.size() - 1); }},
        {"body too long", [](const std::string& entry) { return entry + "x"; }},
        {"meta data broken",
         [](const std::string& entry) {
             std::string damaged = entry;
             // Swaps the entry's first '{' for '[' so that its metadata no longer parses.
             damaged[damaged.find('{')] = '[';
             return damaged;
         }},
        {"another address's entry",
         [this](const std::string&) {
             get("/resource?other", Policy::ReloadIgnoringLocalCacheData);
             // Stores /resource?other first, then returns that file's bytes to be written over
             // this URL's entry.
             return qmtest::readFile(entryFile("/resource?other"));
         }},
    };
    const auto file = entryFile("/resource");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        get("/resource", Policy::ReloadIgnoringLocalCacheData);
        const std::string damaged = testCase.damage(qmtest::readFile(file));
        // The path is made relative because TempDir::write takes paths under cacheFolder.
        cacheFolder.write(std::filesystem::relative(file, cacheFolder.path()).string(), damaged);
        const int before = server.hits();
        qmtest::LogCapture log;

        const HTTPResponse response = get("/resource", Policy::ReturnCacheDataElseLoad);

        EXPECT_EQ(server.hits(), before + 1);
        EXPECT_FALSE(response.fromCache);
        // before + 1 is the hit count after the reload, which matches the body's numbering.
        EXPECT_EQ(response.bodyText(), "version " + std::to_string(before + 1));
        EXPECT_TRUE(log.contains("Removed unreadable cache entry"));
        const auto stored = client.cachedResponse(server.url("/resource"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->bodyText(), response.bodyText());
    }
}

// removeCachedResponse drops one URL's entry. Reloading it adds the third hit.
// removeAllCachedResponses drops every entry but leaves a file in the cache folder that is not an
// entry.
TEST_F(HTTPClientTest, RemovingEntriesLeavesOtherFilesAlone) {
    get("/resource", Policy::ReturnCacheDataElseLoad);
    get("/resource?second", Policy::ReturnCacheDataElseLoad);
    const auto foreign = cacheFolder.write("Cache/notes.txt", "keep me");

    client.removeCachedResponse(server.url("/resource"));
    EXPECT_FALSE(client.cachedResponse(server.url("/resource")));
    EXPECT_TRUE(client.cachedResponse(server.url("/resource?second")));
    get("/resource", Policy::ReturnCacheDataElseLoad);
    EXPECT_EQ(server.hits(), 3);

    client.removeAllCachedResponses();
    EXPECT_FALSE(client.cachedResponse(server.url("/resource")));
    EXPECT_FALSE(client.cachedResponse(server.url("/resource?second")));
    EXPECT_TRUE(std::filesystem::exists(foreign));
}

// Eight threads share one client: the odd ones reload, and the even ones use the protocol policy.
// Every request must succeed, and a single entry must remain, so no temporary file is left behind.
TEST_F(HTTPClientTest, ConcurrentRequestsShareTheCacheSafely) {
    server.setResourceHeaders({{"Cache-Control", "max-age=3600"}});
    std::vector<std::thread> threads;
    std::vector<HTTPResponse> responses(8);
    for (std::size_t i = 0; i < responses.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element of responses, which is sized before any
            // thread starts, so no lock is needed; i is captured by value because the loop
            // variable changes.
            responses[i] = get("/resource",
                               i % 2 ? Policy::ReloadIgnoringLocalCacheData : Policy::UseProtocolCachePolicy);
        });
    for (auto& thread : threads)
        thread.join();

    for (const auto& response : responses) {
        EXPECT_EQ(response.statusCode, 200) << response.errorDescription;
        EXPECT_TRUE(response.bodyText().starts_with("version "));
    }
    const auto stored = client.cachedResponse(server.url("/resource"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->bodyText().starts_with("version "));
    // Only the one entry is left: no temporary file survived.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cacheFolder.path() / "Cache"),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
