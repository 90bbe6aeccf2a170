// The Chromium store against Debian's real Chromium: cookies a page sets are
// read with their names, values and expiry dates; removed ones are no longer
// sent, the others are, and a cookie inserted again is sent again.
#include "ChildProcess.h"
#include "DAChromium.h"
#include "LocalHTTPServer.h"
#include "SQLiteDatabase.h"
#include "SecretStore.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

extern char** environ;

using namespace cookies;

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// A site on a local port: "/set" sets persistent cookies, "/echo" remembers
// the Cookie header of each request.
class CookieSite {
  public:
    explicit CookieSite(std::string betaExpires) : betaExpires_(std::move(betaExpires)) {
        auto& server = local_.server();
        server.Get("/set", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "alpha=one; Max-Age=86400; Path=/");
            response.headers.emplace("Set-Cookie",
                                     "beta=two; Expires=" + betaExpires_ + "; Path=/; HttpOnly");
            response.headers.emplace("Set-Cookie", "gamma=three; Max-Age=172800; Path=/; SameSite=Lax");
            response.headers.emplace("Set-Cookie", "passing=by; Path=/");
            response.set_content("<html><body>set</body></html>", "text/html");
        });
        server.Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                sent_.push_back(request.get_header_value("Cookie"));
            }
            response.set_content("<html><body>echo</body></html>", "text/html");
        });
        local_.start();
    }
    std::string url(const std::string& path) const { return local_.url(path); }
    int port() const { return local_.port(); }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    std::string betaExpires_;
    std::mutex mutex_;
    std::vector<std::string> sent_;
    // Last, so the server stops before the members its handlers use go away.
    qmtest::LocalHTTPServer local_;
};

// Runs headless Chromium on one address until it has loaded the page and
// quit (which writes its cookies to disk). Started from an argument list in
// a process group of its own, with the temporary home as its home; stopped
// only if it does not finish in time. Answers whether it exited normally.
bool runChromium(const std::filesystem::path& home, const std::filesystem::path& userData,
                 const std::string& url) {
    std::vector<std::string> arguments = {kChromium,
                                          "--headless=new",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--no-first-run",
                                          "--password-store=basic",
                                          "--user-data-dir=" + userData.string(),
                                          "--dump-dom",
                                          url};
    std::vector<std::string> variables = {"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                          "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "XDG_CACHE_HOME=" + (home / ".cache").string()};
    qmtest::ChildProcess chromium(arguments, variables, "/dev/null", home / "chromium.log");
    return chromium.finish(std::chrono::seconds(90));
}

std::string integrityOf(const std::filesystem::path& database) {
    auto db = SQLiteDatabase::open(database, SQLiteDatabase::Mode::ReadOnly);
    return db ? db->integrityCheck() : "cannot open";
}

const DAHTTPCookie* named(const std::vector<DAHTTPCookie>& cookies, const std::string& name) {
    for (const auto& cookie : cookies) {
        if (cookie.name() == name) {
            return &cookie;
        }
    }
    return nullptr;
}

// The cookies of a Cookie header, in order.
std::vector<std::string> pairsOf(const std::string& header) {
    std::vector<std::string> pairs;
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find("; ", start);
        if (end == std::string::npos) {
            end = header.size();
        }
        pairs.push_back(header.substr(start, end - start));
        start = end + 2;
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

TEST(ChromiumEndToEnd, RemovedCookiesAreNoLongerSentAndInsertedOnesAreSent) {
    if (!std::filesystem::exists(kChromium)) {
        GTEST_SKIP() << "Chromium is not installed at " << kChromium;
    }
    qmtest::TempDir home;
    UserDefaults defaults(home.path() / "prefs.plist");
    const Environment environment(home.path(), Environment::Layout::Linux);
    const auto userData = environment.configHome() / "chromium";

    // Expires in whole seconds, well within the 400 days Chromium allows.
    const std::time_t betaExpiry = (std::time(nullptr) / 60 + 10 * 24 * 60) * 60;
    char betaText[64];
    std::tm tm{};
    ::gmtime_r(&betaExpiry, &tm);
    std::strftime(betaText, sizeof betaText, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    CookieSite site(betaText);

    const auto setAt = std::time(nullptr);
    ASSERT_TRUE(runChromium(home.path(), userData, site.url("/set")))
        << qmtest::readFile(home.path() / "chromium.log");

    DAChromium chromium(environment, &defaults);
    // --password-store=basic: the browser uses no keyring, whatever this machine has.
    chromium.setSecretStore(std::make_shared<SecretStore>([](const std::string&) { return std::nullopt; }));
    const auto database = chromium.pathToDatabase();
    ASSERT_TRUE(database && std::filesystem::exists(*database)) << "Chromium wrote no cookie database";
    EXPECT_FALSE(chromium.isBrowserRunning());

    qmtest::LogCapture log;
    const auto cookies = chromium.cookies();
    // Chromium may keep the session cookie on disk too (whether it has when it
    // ends depends on its timing): then it is read, without an expiry.
    ASSERT_TRUE(cookies.size() == 3u || cookies.size() == 4u) << cookies.size();
    const auto* alpha = named(cookies, "alpha");
    const auto* beta = named(cookies, "beta");
    const auto* gamma = named(cookies, "gamma");
    ASSERT_TRUE(alpha && beta && gamma);
    if (const auto* passing = named(cookies, "passing")) {
        EXPECT_TRUE(passing->isSessionOnly());
        EXPECT_EQ(cookies.size(), 4u);
    }
    EXPECT_EQ(alpha->value(), "one");
    EXPECT_EQ(beta->value(), "two");
    EXPECT_EQ(gamma->value(), "three");
    EXPECT_EQ(alpha->domain(), "127.0.0.1");
    EXPECT_NEAR(alpha->expiresDate()->timeIntervalSince1970(), static_cast<double>(setAt + 86400), 120);
    EXPECT_NEAR(gamma->expiresDate()->timeIntervalSince1970(), static_cast<double>(setAt + 172800), 120);
    EXPECT_DOUBLE_EQ(beta->expiresDate()->timeIntervalSince1970(), static_cast<double>(betaExpiry));
    EXPECT_TRUE(beta->isHTTPOnly());
    EXPECT_EQ(gamma->propertyForKey(NSHTTPCookieSameSitePolicy), PropertyList("lax"));

    (void)chromium.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(*alpha));
    EXPECT_EQ(integrityOf(*database), "ok");
    (void)chromium.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(*beta));
    EXPECT_EQ(integrityOf(*database), "ok");
    ASSERT_EQ(chromium.cookies().size(), cookies.size() - 2);

    (void)chromium.setCookie(DAHTTPCookie::stripPropertiesUsingSource(*alpha));
    EXPECT_EQ(integrityOf(*database), "ok");
    // A cookie that never came from this browser.
    auto fresh = *DAHTTPCookie::createCookieWithURL(
        "127.0.0.1", "fresh", static_cast<std::uint64_t>(setAt + 3600), "new", 4, false);
    (void)chromium.setCookie(DAHTTPCookie::stripPropertiesUsingSource(fresh));
    EXPECT_EQ(integrityOf(*database), "ok");
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    ASSERT_TRUE(runChromium(home.path(), userData, site.url("/echo")))
        << qmtest::readFile(home.path() / "chromium.log");
    const auto sent = site.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(pairsOf(sent.front()), (std::vector<std::string>{"alpha=one", "fresh=new", "gamma=three"}))
        << sent.front();

    // Chromium kept the rows written for it: it had loaded them without complaint.
    const auto after = chromium.cookies();
    EXPECT_NE(named(after, "alpha"), nullptr);
    EXPECT_NE(named(after, "fresh"), nullptr);
    EXPECT_EQ(named(after, "beta"), nullptr);
    EXPECT_EQ(integrityOf(*database), "ok");
}

} // namespace
