/*
 * Tests the favicon fetcher against a local HTTP server that serves pages and icons for sites
 * under /sites/<domain>, with a delegate that records each callback by domain. SetUp registers the
 * handlers, starts the server, points siteAddress at it with "{}" where the domain goes, and turns
 * off the https-only and public-address settings; single tests turn them back on before building
 * their fetcher. Other tests check the choice of icon address from a page head, format sniffing of
 * icon bytes, the shared fetcher's holds and the HTML parser's attribute search.
 */
#include "DAFaviconFetcher.h"

#include "DAFaviconImage.h"
#include "HTMLParser.h"
#include "LocalHTTPServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

using namespace cookies;

namespace {

// A 64 × 64 red square as SVG, and a 1 × 1 GIF.
const std::string kSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="red"/></svg>)";
// The length 43 is passed explicitly because the literal holds NUL bytes; the constructor taking
// only a char pointer would stop at the first NUL.
const std::string
    kGIF("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
         43);

// Records every callback, by domain.
class RecordingDelegate : public DAFaviconFetcherDelegate {
  public:
    void faviconFetcherDidStartDownload(DAFaviconFetcher&) override { add("start"); }
    // Answers only from the map that willCacheFavicon fills; each member locks the mutex because
    // the threaded tests read these containers while other threads run.
    std::optional<Image> cachedFaviconForURL(DAFaviconFetcher&, const std::string& domain) override {
        std::lock_guard lock(mutex);
        const auto found = cache.find(domain);
        return found != cache.end() ? std::optional(found->second) : std::nullopt;
    }
    // The result is stored even when empty, so a key holding nullopt means a fetch ended without
    // an image, while a missing key means this callback never ran for that domain.
    void didFetchFavicon(DAFaviconFetcher&, const std::optional<Image>& image,
                         const std::string& domain) override {
        std::lock_guard lock(mutex);
        fetched[domain] = image;
    }
    // Only a real image enters the cache, so a domain that yielded nothing is not answered from it
    // later.
    void willCacheFavicon(DAFaviconFetcher&, const std::optional<Image>& image,
                          const std::string& domain) override {
        std::lock_guard lock(mutex);
        if (image) {
            cache[domain] = *image;
        }
    }
    // Kept as "error " plus the description so tests can count errors by prefix.
    void didFailFaviconDownloadWithError(DAFaviconFetcher&, const DAError& error) override {
        add("error " + error.localizedDescription());
    }
    void faviconFetcherDidFinishDownload(DAFaviconFetcher&) override { add("finish"); }

    void add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }

    std::mutex mutex;
    std::map<std::string, Image> cache;
    std::map<std::string, std::optional<Image>> fetched;
    std::vector<std::string> events;
};

class DAFaviconFetcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = site.server();
        // Builds a handler that wraps the given head markup in a minimal HTML page.
        const auto page = [](const std::string& head) {
            return [head](const httplib::Request&, httplib::Response& response) {
                response.set_content("<html><head><title>t</title>" + head + "</head><body>x</body></html>",
                                     "text/html");
            };
        };
        // The touch icon is listed first and only its relative path is served, so a 32-pixel
        // result shows the first link won and its href was resolved under the page's address.
        server.Get(
            "/sites/good.example",
            page(
                R"(<link rel="apple-touch-icon" href="img/fav.svg"><link rel="shortcut icon" href="/other.ico">)"));
        server.Get("/sites/good.example/img/fav.svg",
                   [](const httplib::Request&, httplib::Response& response) {
                       response.set_content(kSVG, "image/svg+xml");
                   });
        // No icon link here, so only the /favicon.ico fallback below can supply an icon.
        server.Get("/sites/plain.example", page(""));
        server.Get("/sites/plain.example/favicon.ico",
                   [](const httplib::Request&, httplib::Response& response) {
                       response.set_content(kGIF, "image/gif");
                   });
        server.Get("/sites/broken.example", page(R"(<link rel="icon" href="/icon.png">)"));
        // Text labelled image/png, so the download succeeds but decoding must fail.
        server.Get("/sites/broken.example/icon.png",
                   [](const httplib::Request&, httplib::Response& response) {
                       response.set_content("not an image at all", "image/png");
                   });
        // 300000 bytes, over the maximumPageSize of 100000 set below.
        server.Get("/sites/huge.example", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(300000, 'x'), "text/html");
        });
        // Neither links nor a /favicon.ico handler, so this site has no icon at all.
        server.Get("/sites/none.example", page(""));
        site.start();
        settings.siteAddress = "http://" + site.host() + "/sites/{}";
        // The test server is plain http on the loopback.
        settings.httpsOnly = false;
        settings.publicAddressesOnly = false;
        settings.cacheFolder = cache.path();
        settings.maximumPageSize = 100000;
    }

    qmtest::LocalHTTPServer site;
    qmtest::TempDir cache;
    DAFaviconFetcher::Settings settings;
    RecordingDelegate delegate;
};

TEST_F(DAFaviconFetcherTest, IconsOfLinksAndTheFallbackArriveAt32Pixels) {
    DAFaviconFetcher fetcher(settings);
    fetcher.setDelegate(&delegate);
    for (const char* domain : {"good.example", "plain.example", "broken.example"}) {
        fetcher.fetchFaviconFromURL(domain);
    }
    // All three fetches run before the checks, and the finish event must come after every
    // per-domain callback.
    fetcher.waitUntilIdle();
    for (const char* domain : {"good.example", "plain.example"}) {
        ASSERT_TRUE(delegate.fetched[domain].has_value()) << domain;
        EXPECT_EQ(DAFaviconImage::dimensions(*delegate.fetched[domain]), (std::pair{32, 32})) << domain;
    }
    // Bytes that are no image arrive as no image.
    ASSERT_EQ(delegate.fetched.count("broken.example"), 1u);
    EXPECT_FALSE(delegate.fetched["broken.example"]);
    EXPECT_EQ(delegate.events.back(), "finish");
    // The icons were cached by the delegate: a second fetch downloads nothing.
    site.stop();
    delegate.fetched.clear();
    fetcher.fetchFaviconFromURL("good.example");
    EXPECT_TRUE(delegate.fetched["good.example"].has_value());
}

TEST_F(DAFaviconFetcherTest, HugeMissingAndUnreachablePagesAreReportedNotAwaited) {
    DAFaviconFetcher fetcher(settings);
    fetcher.setDelegate(&delegate);
    fetcher.fetchFaviconFromURL("huge.example");
    fetcher.fetchFaviconFromURL("none.example");
    fetcher.waitUntilIdle();
    // Sorting makes the counts independent of which domain finished first.
    std::sort(delegate.events.begin(), delegate.events.end());
    const auto count = [&](const std::string& prefix) {
        return std::count_if(delegate.events.begin(), delegate.events.end(),
                             [&](const std::string& event) { return event.starts_with(prefix); });
    };
    EXPECT_EQ(count("error The answer is larger than 100000 bytes."), 1);
    EXPECT_EQ(count("error This website does not use favicons."), 1);
    // Neither domain reaches didFetchFavicon; both end in an error event.
    EXPECT_TRUE(delegate.fetched.empty());
}

TEST_F(DAFaviconFetcherTest, PausingHoldsDownloadsUntilResumed) {
    DAFaviconFetcher fetcher(settings);
    fetcher.setDelegate(&delegate);
    // pause() toggles: this call pauses, the one further down resumes, as the paused() checks
    // show.
    fetcher.pause();
    EXPECT_TRUE(fetcher.paused());
    fetcher.fetchFaviconFromURL("plain.example");
    // While paused, waitUntilIdle returns without the held download having run.
    fetcher.waitUntilIdle();
    EXPECT_TRUE(delegate.fetched.empty());
    fetcher.pause();
    EXPECT_FALSE(fetcher.paused());
    fetcher.waitUntilIdle();
    EXPECT_EQ(delegate.fetched.count("plain.example"), 1u);
}

// A round of downloads that a pause keeps waiting is this round's: waiting
// for it ends only when its icons are in, once the fetcher is resumed
// (another thread resumes it, as the window does when a cleaning ends), and
// a cancel ends the wait without them.
TEST_F(DAFaviconFetcherTest, WaitingForARoundCoversDownloadsAPauseHeld) {
    DAFaviconFetcher fetcher(settings);
    fetcher.setDelegate(&delegate);
    fetcher.pause();
    fetcher.fetchFaviconFromURL("plain.example");
    // The other thread's pause() resumes the fetcher; waitUntilFetched blocks until the held
    // download completes, so the join afterwards cannot hang.
    std::thread resumer([&fetcher] { fetcher.pause(); });
    fetcher.waitUntilFetched();
    resumer.join();
    {
        std::lock_guard lock(delegate.mutex);
        EXPECT_EQ(delegate.fetched.count("plain.example"), 1u);
    }

    // Second round: the cancel from another thread ends the wait without the icon; resuming and
    // waiting again still finds no good.example, so the cancel dropped the download rather than
    // postponing it.
    fetcher.pause();
    fetcher.fetchFaviconFromURL("good.example");
    std::thread canceller([&fetcher] { fetcher.cancelFetching(); });
    fetcher.waitUntilFetched();
    canceller.join();
    fetcher.pause();
    fetcher.waitUntilFetched();
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.fetched.count("good.example"), 0u);
}

// The shared fetcher waits while any hold lives (holds overlap); nothing
// waits when the last goes.
TEST(DAFaviconFetcherSharedHoldTest, HoldsOverlap) {
    qmtest::TempDir home;
    const qmtest::ScopedEnvironment environment(
        cookies::Environment(home.path(), cookies::Environment::Layout::Linux, home.path()));
    auto& shared = DAFaviconFetcher::sharedFetcher();
    ASSERT_FALSE(shared.paused());
    {
        // A hold pauses the shared fetcher for its lifetime; with nested holds it stays paused
        // until the outermost one is destroyed.
        const DAFaviconFetcher::SharedHold first;
        EXPECT_TRUE(shared.paused());
        {
            const DAFaviconFetcher::SharedHold second;
            EXPECT_TRUE(shared.paused());
        }
        EXPECT_TRUE(shared.paused());
        // Another fetcher is not held.
        DAFaviconFetcher other(DAFaviconFetcher::Settings{});
        EXPECT_FALSE(other.paused());
    }
    EXPECT_FALSE(shared.paused());
    // Once the last hold is gone, this wait must return instead of blocking.
    shared.waitUntilFetched();
}

TEST(DAFaviconIconAddressTest, LinksOfTheHeadInTheirOrder) {
    DAFaviconFetcher::Settings settings;
    DAFaviconFetcher fetcher(settings);
    struct Case {
        const char* head;
        const char* address;
    };
    const std::vector<Case> cases = {
        {R"(<link rel="apple-touch-icon" href="/touch.png"><link rel="shortcut icon" href="/s.ico">)",
         "http://www.d.example/touch.png"},
        {R"(<link rel="image_src" href="/img.png"><link rel="icon" href="/i.ico">)",
         "http://www.d.example/i.ico"},
        // Absolute addresses only on the domain's own hosts.
        {R"(<link rel="image_src" href="https://cdn.example/i.png">)", "http://www.d.example/favicon.ico"},
        {R"(<link rel="icon" href="https://static.d.example/i.png">)", "https://static.d.example/i.png"},
        {R"(<link rel="icon" href="https://D.example:8443/i.png">)", "https://D.example:8443/i.png"},
        {R"(<link rel="icon" href="http://127.0.0.1/i.ico">)", "http://www.d.example/favicon.ico"},
        {R"(<link rel="icon" href="https://d.example.attacker.test/i.ico">)",
         "http://www.d.example/favicon.ico"},
        {R"(<link rel="icon" href="https://user@evil.test/d.example/i.ico">)",
         "http://www.d.example/favicon.ico"},
        {R"(<link rel="icon" href="img/fav.png">)", "http://www.d.example/img/fav.png"},
        {R"(<link rel="stylesheet" href="a.css">)", "http://www.d.example/favicon.ico"},
        {R"(<link rel="icon">)", "http://www.d.example/favicon.ico"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fetcher.iconAddress("d.example", std::string("<html><head>") + c.head + "</head></html>"),
                  c.address)
            << c.head;
    }
    // An empty page gives the fallback address.
    EXPECT_EQ(fetcher.iconAddress("d.example", ""), "http://www.d.example/favicon.ico");
}

// Nothing is fetched in the clear: a site that answers over plain http only
// gives no icon, and an icon link to http is asked for over https.
TEST_F(DAFaviconFetcherTest, AnHttpSiteIsAskedForOverHttpsOnly) {
    // The local server answers plain http only, so with https required plain.example yields no
    // image.
    settings.httpsOnly = true;
    DAFaviconFetcher fetcher(settings);
    fetcher.setDelegate(&delegate);
    fetcher.fetchFaviconFromURL("plain.example");
    fetcher.waitUntilIdle();
    EXPECT_FALSE(delegate.fetched["plain.example"].has_value()) << "the plain-http server was reached";
    // The third argument is the page's address; an http icon link on it is turned into https.
    EXPECT_EQ(fetcher.iconAddress(
                  "d.example",
                  R"(<html><head><link rel="icon" href="http://www.d.example/i.png"></head></html>)",
                  "https://www.d.example"),
              "https://www.d.example/i.png");
}

TEST_F(DAFaviconFetcherTest, PagesOnPrivateAddressesAreNotFetched) {
    // The loopback server counts as private; the check expects the error right after the start
    // event.
    settings.publicAddressesOnly = true;
    DAFaviconFetcher fetcher(settings);
    fetcher.setDelegate(&delegate);
    fetcher.fetchFaviconFromURL("good.example");
    fetcher.waitUntilIdle();
    EXPECT_EQ(delegate.fetched.count("good.example"), 0u);
    ASSERT_GE(delegate.events.size(), 2u);
    EXPECT_NE(delegate.events[1].find("private or local network"), std::string::npos) << delegate.events[1];
}

// formatOf decides by leading bytes: cur maps to ico, SVG is accepted after an XML declaration but
// not inside HTML, and BMP, TIFF and empty input give no format.
TEST(DAFaviconImageTest, OnlyTheLoaderOfTheSniffedFormatSeesTheBytes) {
    using Bytes = DAFaviconImage::Bytes;
    const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    struct Case {
        std::string name;
        Bytes data;
        std::optional<std::string> format;
    };
    const std::vector<Case> cases = {
        {"png", bytes(std::string("\x89PNG\r\n\x1a\n....", 12)), "png"},
        {"ico", bytes(std::string("\0\0\1\0\1\0", 6)), "ico"},
        {"cur", bytes(std::string("\0\0\2\0\1\0", 6)), "ico"},
        {"gif", bytes(kGIF), "gif"},
        {"jpeg", bytes("\xFF\xD8\xFF\xE0"), "jpeg"},
        {"svg", bytes(kSVG), "svg"},
        {"svg after a declaration", bytes("<?xml version=\"1.0\"?>\n" + kSVG), "svg"},
        {"bmp", bytes("BM\x3a\0\0\0"), std::nullopt},
        {"tiff", bytes("II*\0"), std::nullopt},
        {"html naming svg", bytes("<html><body><svg></svg></body></html>"), std::nullopt},
        {"empty", Bytes(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DAFaviconImage::formatOf(c.data), c.format) << c.name;
    }
    // A BMP decodes with gdk-pixbuf's own loader, but is no icon format here.
    const std::string bmp("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0\0\0\0\0"
                          "\4\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0",
                          58);
    // scaledPNG refuses BMP bytes that gdk-pixbuf could decode and accepts the GIF.
    EXPECT_FALSE(DAFaviconImage::scaledPNG(bytes(bmp), 0.5f));
    EXPECT_TRUE(DAFaviconImage::scaledPNG(bytes(kGIF), 0.5f));
}

TEST(HTMLParserTest, FindsTheFirstMatchingDescendant) {
    DAError error;
    // Empty input leaves no document and reports code 1 in the parser's error domain.
    const HTMLParser empty(std::string(), &error);
    EXPECT_FALSE(empty.hasDocument());
    EXPECT_EQ(error.domain, "HTMLParserdomain");
    EXPECT_EQ(error.code, 1);

    const HTMLParser parser(std::string(
        R"(<html><head><meta name="a"><link rel="x icon y" href="first" rel="icon"><link rel="icon" href="flat"></head></html>)"));
    const auto head = parser.head();
    ASSERT_TRUE(head);
    // With true, a rel listing "icon" among other words matches; with false only the exact value
    // does, so "flat" is found; the first link's repeated rel counts by its first value.
    EXPECT_EQ(head->findChildWithAttribute("rel", "icon", true)->getAttributeNamed("href"), "first");
    EXPECT_EQ(head->findChildWithAttribute("rel", "icon", false)->getAttributeNamed("href"), "flat");
    EXPECT_FALSE(head->findChildWithAttribute("rel", "nothing", true));
    // The head element itself has no rel attribute.
    EXPECT_FALSE(head->getAttributeNamed("rel"));
}

} // namespace
