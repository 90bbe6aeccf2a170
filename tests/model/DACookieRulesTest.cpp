/*
 * Tests DACookieRules against the fixed instant kNow. problem gives an optional reason why a
 * browser would refuse a cookie, asKept lowers the domain's case and caps the expiry of a cookie
 * it keeps, and screen splits a list into accepted cookies and refused ones with reasons. Each
 * case is a Shape turned into a cookie by cookieOf. A refusal is checked only for containing a
 * keyword, so reason texts can change as long as that word stays.
 */
#include "DACookieRules.h"

#include <gtest/gtest.h>

using cookies::DACookieRules;
using cookies::DAHTTPCookie;
using cookies::Date;

namespace {

// A fixed instant keeps expiry offsets and the 400-day cap reproducible.
const Date kNow = Date::fromTimeIntervalSince1970(1'800'000'000);
constexpr double kDay = 24 * 3600;

// The table fills Shape by position, so the field order (label, refusedFor, domain, name, value,
// path, secure, expiresIn) must not change. The defaults describe a valid 30-day cookie on
// example.com.
struct Shape {
    const char* label;
    // A word the refusal names; empty when a browser keeps the cookie.
    std::string refusedFor;
    std::string domain = "example.com";
    std::string name = "sid";
    std::string value = "v";
    std::string path = "/";
    bool secure = false;
    // nullopt makes a session cookie. A negative offset puts the expiry before kNow.
    std::optional<double> expiresIn = 30 * kDay;
};

DAHTTPCookie cookieOf(const Shape& shape) {
    DAHTTPCookie::Values values;
    values.domain = shape.domain;
    values.name = shape.name;
    values.value = shape.value;
    values.path = shape.path;
    values.secure = shape.secure;
    if (shape.expiresIn) {
        // The expiry is kNow plus the offset, so 30 days here is 1,800,000,000 + 2,592,000
        // seconds.
        values.expires = Date::fromTimeIntervalSince1970(kNow.timeIntervalSince1970() + *shape.expiresIn);
    }
    // Each cookie carries comment "1", which belongs to browser 1, so a cookie is never refused
    // for having no owner.
    values.comment = "1";
    return DAHTTPCookie::cookieWithValues(std::move(values));
}

} // namespace

TEST(DACookieRulesTest, RefusesWhatABrowserRefusesAndKeepsTheRest) {
    const std::vector<Shape> shapes = {
        {"host cookie", "", "www.example.com"},
        {"domain cookie under a country suffix", "", ".example.co.uk"},
        {"underscore in a label", "", "my_host.example.com"},
        {"host-only cookie of a single name", "", "localhost"},
        {"host-only cookie of an IPv4 address", "", "192.168.1.1"},
        {"host-only cookie of an IPv6 address", "", "[::1]"},
        {"session cookie", "", "example.com", "sid", "v", "/", false, std::nullopt},
        {"nameless cookie with a value", "", "example.com", "", "v"},
        {"tab inside a value", "", "example.com", "sid", "a\tb"},
        {"__Host- cookie as it must be", "", "example.com", "__Host-sid", "v", "/", true},
        {"__Secure- domain cookie", "", ".example.com", "__Secure-sid", "v", "/x", true},
        {"top-level suffix", "public suffix", ".com"},
        {"country second-level suffix", "public suffix", ".co.uk"},
        {"private suffix as a domain cookie", "public suffix", ".github.io"},
        {"host-only cookie of a top-level domain", "public suffix", "com"},
        {"host-only cookie of a country suffix", "public suffix", "co.uk"},
        {"single name as a domain cookie", "public suffix", ".localhost"},
        {"IPv4 address as a domain cookie", "IP address", ".1.2.3.4"},
        {"path in the domain", "not a host name", "a..b/../c"},
        {"markup in the domain", "not a host name", "<b>x</b>"},
        {"a port in the domain", "not a host name", "example.com:8080"},
        {"an address followed by more", "not a host name", "[::1]x"},
        {"name with =", "name", "example.com", "n=v"},
        {"value with a cookie line in it", "value", "example.com", "sid", "a;b=c; Domain=.test"},
        {"escape in a value", "value", "example.com", "sid", "a\x1b[2J"},
        {"value that is no UTF-8", "UTF-8", "example.com", "sid", "\xff\xfe"},
        {"name and value over 4096 bytes", "4096", "example.com", "sid", std::string(300'000, 'x')},
        {"neither name nor value", "name or a value", "example.com", "", ""},
        {"__Host- cookie not secure", "secure", "example.com", "__Host-sid"},
        {"__host- in lower case not secure", "secure", "example.com", "__host-sid"},
        {"__Host- domain cookie", "one host", ".example.com", "__Host-sid", "v", "/", true},
        {"__Host- cookie off the root path", "one host", "example.com", "__Host-sid", "v", "/x", true},
        {"__Secure- cookie not secure", "secure", "example.com", "__Secure-sid"},
        {"path without a slash", "path", "example.com", "sid", "v", "nopath"},
        {"path over 1024 bytes", "path", "example.com", "sid", "v", "/" + std::string(1100, 'p')},
        {"expired cookie", "expired", "example.com", "sid", "v", "/", false, -kDay},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.label);
        const auto problem = DACookieRules::problem(cookieOf(shape), kNow);
        if (shape.refusedFor.empty()) {
            // gtest evaluates the streamed message only on failure, which here means a problem
            // exists, so *problem never dereferences an empty optional.
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            // ASSERT_TRUE stops this case before find would run on an empty optional.
            EXPECT_NE(problem->find(shape.refusedFor), std::string::npos) << *problem;
        }
    }
}

TEST(DACookieRulesTest, AKeptCookieHasItsDomainInLowerCaseAndAtMost400DaysToLive) {
    Shape longLived{"long-lived", "", "WWW.Example.COM"};
    // Five years is far past the cap, so the kept expiry must be clipped.
    longLived.expiresIn = 5 * 365 * kDay;
    const auto kept = DACookieRules::asKept(cookieOf(longLived), kNow);
    EXPECT_EQ(kept.domain(), "www.example.com");
    ASSERT_TRUE(kept.expiresDate());
    // 400 days is 400 × 86,400 = 34,560,000 seconds, so the kept expiry is 1,834,560,000.
    EXPECT_EQ(kept.expiresDate()->timeIntervalSince1970(), kNow.timeIntervalSince1970() + 400 * kDay);
    EXPECT_EQ(kept.value(), "v");

    const auto session = cookieOf({"session", "", "example.com", "sid", "v", "/", false, std::nullopt});
    // A session cookie with a lower-case domain has nothing to normalise and comes back equal.
    EXPECT_EQ(DACookieRules::asKept(session, kNow), session);
}

TEST(DACookieRulesTest, AScreeningKeepsTheOrderAndSaysWhyEachRefusedCookieIsOut) {
    // The order in goes a, .com, c, n=v. Accepted keeps a before c, and refused keeps .com (public
    // suffix) before n=v (name).
    const auto screening =
        DACookieRules::screen({cookieOf({"a", "", "a.example"}), cookieOf({"b", "", ".com"}),
                               cookieOf({"c", "", "c.example"}), cookieOf({"d", "", "d.example", "n=v"})},
                              kNow);
    ASSERT_EQ(screening.accepted.size(), 2u);
    EXPECT_EQ(screening.accepted[0].domain(), "a.example");
    EXPECT_EQ(screening.accepted[1].domain(), "c.example");
    ASSERT_EQ(screening.refused.size(), 2u);
    EXPECT_EQ(screening.refused[0].cookie.domain(), ".com");
    EXPECT_EQ(screening.refused[1].cookie.name(), "n=v");
    // Each refused entry carries its reason beside the cookie.
    EXPECT_FALSE(screening.refused[1].reason.empty());
}
