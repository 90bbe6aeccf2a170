// Tracking classification over a realistic mix of cookies with the full
// shipped definitions (Filter.dat of the build's resources). The figure to
// watch is items_per_second: cookies classified per second on one core.

#include "DACookieClassifier.h"
#include "DACookieDefinitions.h"
#include "UserDefaults.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace cookies;

namespace {

// Settings come from a preferences file that does not exist, and no
// definitions are installed, so the shipped definitions are what is measured.
DACookieDefinitions& shippedDefinitions() {
    // The lambda runs once. Its object is allocated with new and never freed, so it lives until
    // the program exits.
    static DACookieDefinitions* definitions = [] {
        const auto scratch =
            std::filesystem::temp_directory_path() / fmt::format("qm-benchmark-{}", ::getpid());
        // Points the standard defaults at a file in the scratch folder, before the definitions are
        // constructed.
        UserDefaults::resetStandard(scratch / "preferences.plist");
        auto* loaded = new DACookieDefinitions(scratch / "Quillmoor 2");
        // With no snapshot there is nothing to measure, so the run stops with exit status 1.
        if (!loaded->snapshot()) {
            std::fprintf(stderr, "The shipped definitions (Filter.dat) could not be loaded.\n");
            std::exit(1);
        }
        return loaded;
    }();
    return *definitions;
}

// Names, hosts and values as a browser profile of a few months' use holds
// them: site sessions and preferences, analytics and advertising cookies,
// consent records; a few internationalised hosts.
const std::vector<std::string> kNames = {
    "_ga",
    "_gid",
    "_fbp",
    "_gcl_au",
    "NID",
    "SID",
    "HSID",
    "APISID",
    "SAPISID",
    "1P_JAR",
    "CONSENT",
    "AEC",
    "PHPSESSID",
    "JSESSIONID",
    "csrftoken",
    "sessionid",
    "lang",
    "locale",
    "theme",
    "cart",
    "currency",
    "tz",
    "preferences",
    "remember_me",
    "auth_token",
    "user_pref",
    "cookie_consent",
    "AWSALB",
    "AWSALBCORS",
    "__cf_bm",
    "cf_clearance",
    "IDE",
    "test_cookie",
    "personalization_id",
    "guest_id",
    "MUID",
    "bcookie",
    "lidc",
    "YSC",
    "VISITOR_INFO1_LIVE",
    "PREF",
    "s_cc",
    "s_sq",
    "OptanonConsent",
    "OptanonAlertBoxClosed",
    "dark_mode",
    "font_size",
    "region",
    "country",
    "wp-settings-1",
    "wordpress_test_cookie",
    "datr",
    "fr",
    "sb",
    "xs",
    "c_user",
    "__Secure-3PSID",
    "__Host-GAPS",
    "uuid2",
    "anj",
    "TDID",
    "KADUSERCOOKIE",
    "everest_g_v2",
    "ab",
};

// A mix of leading-dot domains, plain hosts, internationalised hosts and one IP address.
const std::vector<std::string> kDomains = {
    ".google.com",       ".youtube.com",         ".doubleclick.net",
    ".facebook.com",     "www.nytimes.com",      ".bbc.co.uk",
    "github.com",        ".example.org",         "shop.example.de",
    ".wikipedia.org",    ".amazon-adsystem.com", "www.spiegel.de",
    ".reddit.com",       ".stackoverflow.com",   "news.ycombinator.com",
    ".adnxs.com",        ".rubiconproject.com",  ".linkedin.com",
    ".twitter.com",      "www.lemonde.fr",       "accounts.example.com",
    ".mail.example.net", "www.bahn.de",          ".zeit.de",
    ".taboola.com",      ".hotjar.com",          "www.café-müller.de",
    ".bücher.example",   "192.168.0.1",          ".paypal.com",
    ".ebay.de",          ".netflix.com",         ".apple.com",
    ".mozilla.org",      ".kernel.org",
};

// Each character indexes the sixteen digits with random() % 16, so a length of 8 yields eight
// lowercase hex digits.
std::string hex(std::mt19937& random, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text(length, '0');
    for (auto& c : text) {
        c = digits[random() % 16];
    }
    return text;
}

std::string value(std::mt19937& random) {
    // Cases 0 to 4 each come up about one time in ten. The default, a hex string, comes up about
    // half the time.
    switch (random() % 10) {
    case 0:
        return fmt::format("GA1.2.{}.{}", random(), random() % 2000000000);
    case 1:
        return fmt::format("https%3A%2F%2Fwww.example.org%2Fpage%3Fref%3D{}", hex(random, 8));
    case 2:
        return "en-GB";
    case 3:
        return "{\"necessary\":true,\"analytics\":false}";
    case 4:
        return "isGpcEnabled=0&datestamp=Sun+Dec+13+2026%2010:00:00&version=6.33.0";
    default:
        // The length runs from 16 to 63, since random() % 48 gives 0 to 47.
        return hex(random, 16 + random() % 48);
    }
}

std::vector<DAHTTPCookie> realisticCookies(std::size_t count) {
    // A fixed seed makes every run build the same cookies.
    std::mt19937 random(1213);
    std::vector<DAHTTPCookie> cookies;
    cookies.reserve(count);
    while (cookies.size() < count) {
        const auto& name = kNames[random() % kNames.size()];
        const auto& domain = kDomains[random() % kDomains.size()];
        // Browser IDs run from 1 to 11.
        const long browser = 1 + static_cast<long>(random() % 11);
        // The expiry is the same for every cookie. The last argument is true for about one cookie
        // in three.
        cookies.push_back(*DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, value(random), browser,
                                                             random() % 3 == 0));
    }
    return cookies;
}

// Cookies no rule finds, so every one goes through all six tests.
std::vector<DAHTTPCookie> harmlessCookies(std::size_t count) {
    const std::vector<std::string> names = {"lang", "theme",     "cart",     "currency",
                                            "tz",   "font_size", "dark_mode"};
    const std::vector<std::string> domains = {".example.org",       "www.spiegel.de", ".kernel.org",
                                              "www.café-müller.de", ".mozilla.org",   "shop.example.de"};
    // A different fixed seed from the realistic mix. Every cookie gets browser 1, a false last
    // argument and a 32-digit hex value.
    std::mt19937 random(1214);
    std::vector<DAHTTPCookie> cookies;
    cookies.reserve(count);
    while (cookies.size() < count) {
        cookies.push_back(*DAHTTPCookie::createCookieWithURL(domains[random() % domains.size()],
                                                             names[random() % names.size()], 1800000000,
                                                             hex(random, 32), 1, false));
    }
    return cookies;
}

void classify(benchmark::State& state, const std::vector<DAHTTPCookie>& cookies, bool snapshotPerCookie) {
    auto& definitions = shippedDefinitions();
    // Taken once before the loop and used only when snapshotPerCookie is false.
    const auto snapshot = definitions.snapshot();
    std::size_t index = 0;
    std::size_t tracking = 0;
    for (auto _ : state) {
        const auto& cookie = cookies[index];
        // Iterations walk the cookies cyclically. With 8,192 cookies, iteration 8,192 classifies
        // cookie 0 again.
        index = (index + 1) % cookies.size();
        bool isTracking = false;
        if (snapshotPerCookie) {
            // As the cookie filter asks: the current snapshot for every cookie.
            isTracking = DACookieClassifier::isAdCookie(cookie, definitions.snapshot().get(), false);
        } else {
            isTracking = DACookieClassifier::isAdCookie(cookie, snapshot.get(), false);
        }
        tracking += isTracking ? 1 : 0;
        benchmark::DoNotOptimize(isTracking);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The fraction of iterations that were classified as tracking. For example, 2,048 of 8,192
    // gives 0.25.
    state.counters["tracking_share"] =
        benchmark::Counter(static_cast<double>(tracking) / static_cast<double>(state.iterations()));
}

void BM_IsAdCookie_RealisticMix(benchmark::State& state) {
    // The static local builds the cookies once, however often the benchmark runs.
    static const auto cookies = realisticCookies(8192);
    classify(state, cookies, false);
}
BENCHMARK(BM_IsAdCookie_RealisticMix);

void BM_IsAdCookie_RealisticMix_SnapshotPerCookie(benchmark::State& state) {
    static const auto cookies = realisticCookies(8192);
    classify(state, cookies, true);
}
BENCHMARK(BM_IsAdCookie_RealisticMix_SnapshotPerCookie);

void BM_IsAdCookie_AllRulesChecked(benchmark::State& state) {
    static const auto cookies = harmlessCookies(8192);
    classify(state, cookies, false);
}
BENCHMARK(BM_IsAdCookie_AllRulesChecked);

} // namespace
