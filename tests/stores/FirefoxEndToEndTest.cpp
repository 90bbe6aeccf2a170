// The Firefox store against Debian's real Firefox ESR: cookies a page sets
// in a headless Firefox are read with their names, values and expiry dates;
// removed ones are no longer sent, the others are, and an inserted cookie is
// loaded and sent by Firefox. While Firefox runs, the module sees it running
// (and its database locked).
#include "ChildProcess.h"
#include "DAFirefox.h"
#include "LocalHTTPServer.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace cookies;

namespace {

constexpr const char* kFirefox = "/usr/bin/firefox-esr";

std::string httpDate(std::time_t seconds) {
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// A site on a local port: "/set" sets persistent cookies; "/echo" remembers
// the Cookie header of each request and answers only once the test lets it,
// so that Firefox is surely running meanwhile.
class CookieSite {
  public:
    explicit CookieSite(std::string gammaExpires) : gammaExpires_(std::move(gammaExpires)) {
        auto& server = local_.server();
        server.Get("/set", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "alpha=one; Max-Age=86400; Path=/");
            response.headers.emplace("Set-Cookie", "beta=two; Max-Age=172800; Path=/; HttpOnly");
            response.headers.emplace("Set-Cookie", "gamma=three; Expires=" + gammaExpires_ + "; Path=/");
            response.headers.emplace("Set-Cookie", "session=only; Path=/");
            response.set_content("<html><body>set</body></html>", "text/html");
        });
        server.Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            sent_.push_back(request.get_header_value("Cookie"));
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
            response.set_content("<html><body>echo</body></html>", "text/html");
        });
        local_.start();
    }
    ~CookieSite() {
        release();
        local_.stop();
    }
    std::string url(const std::string& path) const { return local_.url(path); }
    // Waits until "/echo" was asked (or a minute has passed).
    bool waitForEcho() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !sent_.empty(); });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    std::string gammaExpires_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> sent_;
    bool released_ = false;
    qmtest::LocalHTTPServer local_;
};

// Headless Firefox on the profile, taking a screenshot of one address: it
// quits by itself once the page has loaded, writing its cookies to disk.
// Started from an argument list, without a shell, in a process group of its
// own with the temporary home as its home.
class FirefoxRun {
  public:
    FirefoxRun(const std::filesystem::path& home, const std::filesystem::path& profile,
               const std::string& url)
        : process_({kFirefox, "--headless", "--no-remote", "--profile", profile.string(), "--screenshot",
                    (home / "page.png").string(), url},
                   {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "MOZ_CRASHREPORTER_DISABLE=1",
                    "MOZ_HEADLESS=1", "XDG_CONFIG_HOME=" + (home / ".config").string(),
                    "XDG_CACHE_HOME=" + (home / ".cache").string()},
                   home / "firefox.log") {}

    bool started() const { return process_.started(); }
    // Waits for Firefox to quit; stops its process group if it does not in time.
    // Answers whether it quit by itself with success.
    bool finish() { return process_.finish(std::chrono::seconds(120)); }

  private:
    qmtest::ChildProcess process_;
};

bool contains(const std::string& header, const std::string& pair) {
    const std::string padded = "; " + header + ";";
    return padded.find("; " + pair + ";") != std::string::npos;
}

TEST(FirefoxEndToEndTest, CookiesReadRemovedAndInsertedAreWhatFirefoxSendsAfterwards) {
    if (::access(kFirefox, X_OK) != 0) {
        GTEST_SKIP() << "Firefox ESR is not installed at " << kFirefox;
    }
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    const Environment environment(home.path(), Environment::Layout::Linux);
    const auto profile = home.path() / ".mozilla/firefox/qm7e2e.default-esr";
    home.write(".mozilla/firefox/qm7e2e.default-esr/prefs.js", "");
    home.write(".mozilla/firefox/qm7e2e.default-esr/user.js",
               "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
               "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
               "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
               "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
               "user_pref(\"app.update.auto\", false);\n"
               "user_pref(\"network.captive-portal-service.enabled\", false);\n"
               "user_pref(\"network.connectivity-service.enabled\", false);\n"
               "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"
               "user_pref(\"extensions.update.enabled\", false);\n");
    home.write(".mozilla/firefox/profiles.ini",
               "[Profile0]\nName=default-esr\nIsRelative=1\nPath=qm7e2e.default-esr\nDefault=1\n");

    const auto gammaExpiry = static_cast<std::time_t>(Date::now().timeIntervalSince1970()) + 10 * 86400;
    CookieSite site(httpDate(gammaExpiry));

    // 1. A page sets the cookies.
    const double before = Date::now().timeIntervalSince1970();
    {
        FirefoxRun run(home.path(), profile, site.url("/set"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.finish()) << qmtest::readFile(home.path() / "firefox.log");
    }
    const double after = Date::now().timeIntervalSince1970();

    DAFirefox firefox(environment, &defaults);
    EXPECT_FALSE(firefox.isBrowserRunning()) << "the lock left behind names a process that is gone";
    std::map<std::string, DAHTTPCookie> read;
    for (const auto& cookie : firefox.cookies()) {
        read.emplace(cookie.name(), cookie);
    }
    ASSERT_EQ(read.size(), 3u) << "session cookies are not written to disk";
    EXPECT_EQ(read.at("alpha").value(), "one");
    EXPECT_EQ(read.at("beta").value(), "two");
    EXPECT_EQ(read.at("gamma").value(), "three");
    EXPECT_EQ(read.at("alpha").domain(), "127.0.0.1");
    EXPECT_TRUE(read.at("beta").isHTTPOnly());
    EXPECT_EQ(read.at("gamma").expiresDate()->timeIntervalSince1970(), static_cast<double>(gammaExpiry));
    // Max-Age counts from the moment Firefox received the page.
    const double alphaExpiry = read.at("alpha").expiresDate()->timeIntervalSince1970();
    EXPECT_GE(alphaExpiry, before + 86400 - 1);
    EXPECT_LE(alphaExpiry, after + 86400 + 1);
    const double betaExpiry = read.at("beta").expiresDate()->timeIntervalSince1970();
    EXPECT_GE(betaExpiry, before + 172800 - 1);
    EXPECT_LE(betaExpiry, after + 172800 + 1);

    // 2. One removed, one inserted.
    qmtest::LogCapture log;
    (void)firefox.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(read.at("alpha")));
    const auto inserted = *DAHTTPCookie::createCookieWithURL(
        "127.0.0.1", "inserted", static_cast<std::uint64_t>(after) + 86400, "yes", 2, false);
    (void)firefox.setCookie(DAHTTPCookie::stripPropertiesUsingSource(inserted));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    // 3. What Firefox sends now, and that it is seen running meanwhile.
    FirefoxRun run(home.path(), profile, site.url("/echo"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(site.waitForEcho()) << qmtest::readFile(home.path() / "firefox.log");
    EXPECT_TRUE(firefox.isBrowserRunning());
    {
        qmtest::LogCapture running;
        EXPECT_TRUE(firefox.cookies().empty());
        EXPECT_TRUE(running.contains("Mozilla Firefox is running and keeps its cookie database locked"));
    }
    site.release();
    EXPECT_TRUE(run.finish()) << qmtest::readFile(home.path() / "firefox.log");

    const auto sent = site.sent();
    ASSERT_FALSE(sent.empty());
    const std::string& header = sent.front();
    EXPECT_FALSE(contains(header, "alpha=one")) << header;
    EXPECT_TRUE(contains(header, "beta=two")) << header;
    EXPECT_TRUE(contains(header, "gamma=three")) << header;
    EXPECT_TRUE(contains(header, "inserted=yes")) << header;
    EXPECT_FALSE(contains(header, "session=only")) << header;

    // Firefox kept the inserted cookie as it was written.
    std::map<std::string, DAHTTPCookie> readAgain;
    for (const auto& cookie : firefox.cookies()) {
        readAgain.emplace(cookie.name(), cookie);
    }
    ASSERT_TRUE(readAgain.count("inserted"));
    EXPECT_EQ(readAgain.at("inserted").expiresDate(), inserted.expiresDate());
    EXPECT_FALSE(readAgain.count("alpha"));
}

} // namespace
