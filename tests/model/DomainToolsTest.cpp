/*
 * Tests DomainTools. host reduces a URL, cookie domain or bare host to a lower-case domain, or to
 * nullopt, and logs candidates shorter than four characters. isIP recognises dotted addresses, TLD
 * gives the last label with substitutions, and country names the country of that label. The host
 * cases run as a parameterised suite, and the country test pins ICU's default locale so the names
 * come out in English.
 */
#include "DomainTools.h"

#include "CountryNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <string>

namespace {

using cookies::DomainTools::host;
using std::nullopt;

struct HostCase {
    const char* input;
    std::optional<std::string> expected;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a case's input in
// failure messages.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class DomainToolsHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(DomainToolsHost, Normalises) {
    // LogCapture keeps the logged refusals of the nullopt cases out of the output.
    qmtest::LogCapture quiet;
    EXPECT_EQ(host(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainToolsHost,
    ::testing::Values(
        // URLs: scheme, user, port and path go, case is folded.
        HostCase{"http://www.Example.COM/path/page.html", "example.com"},
        HostCase{"https://user:pw@Shop.Example.org:8443/x?y=1", "example.org"},
        HostCase{"ftp:// files. example .com /pub", "example.com"}, // spaces removed first
        HostCase{"http://[2001:DB8::1]:8080/", "2001:db8::1"},
        // Cookie domains and bare hosts.
        HostCase{".example.com", "example.com"}, HostCase{"www.example.com", "example.com"},
        HostCase{"a.b.c.example.net", "example.net"}, HostCase{"Example.COM", "example.com"},
        HostCase{"localhost", "localhost"}, HostCase{"www.ÜBER.de", "über.de"},
        // Country second-level domains keep three labels...
        HostCase{"news.bbc.co.uk", "bbc.co.uk"}, HostCase{"a.b.example.com.au", "example.com.au"},
        HostCase{"bbc.co.uk", "bbc.co.uk"}, HostCase{"x.y.bc.de", "y.bc.de"},
        // ...but not when the middle label is longer, nor under ".se".
        HostCase{"sub.example.de", "example.de"}, HostCase{"www.shop.com.se", "com.se"},
        // Every "www." goes once the string starts with one.
        HostCase{"www.awww.com", "acom"},
        // Without "://" there is no host part: the path stays.
        HostCase{"Example.com/path", "example.com/path"},
        // A port that is not a number makes it no URL.
        HostCase{"http://Example.com:abc/", "http://example.com:abc/"},
        // Dotted addresses, with or without a port, are answered unchanged.
        HostCase{"192.168.0.1", "192.168.0.1"}, HostCase{"10.0.0.1:8080", "10.0.0.1:8080"},
        // Nothing at all.
        HostCase{"ab", nullopt}, HostCase{"exa#mple.com", nullopt},
        HostCase{"http://example.com/#top", nullopt}, HostCase{"a.b", nullopt}, HostCase{".ab", nullopt},
        HostCase{"   ", nullopt}));

// Only candidates that fail the length check are logged, after the leading dot, scheme and path
// are gone. Spaces are removed first, so "    " logs an empty candidate.
TEST(DomainToolsHostLog, CandidatesShorterThanFourCharactersAreLogged) {
    struct Case {
        const char* input;
        std::optional<std::string> result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a.b", nullopt, {"[DomainTools] 'a.b' was improperly formatted, ignoring."}},
        {".abc", nullopt, {"[DomainTools] 'abc' was improperly formatted, ignoring."}},
        {"http://a.b/x", nullopt, {"[DomainTools] 'a.b' was improperly formatted, ignoring."}},
        {"    ", nullopt, {"[DomainTools] '' was improperly formatted, ignoring."}},
        {"http://ab.c/x", "ab.c", {}}, // four characters are enough
        {"192.168.0.1", "192.168.0.1", {}},
        {"#", nullopt, {}}, // too short and "#": refused before any candidate exists
        {"a#b.com", nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        qmtest::LogCapture log;
        EXPECT_EQ(host(c.input), c.result);
        EXPECT_EQ(log.lines(), c.lines);
    }
}

TEST(DomainToolsIsIP, DottedAddressTest) {
    struct Case {
        const char* input;
        bool expected;
    };
    // isIP wants four dot-separated parts of digits and allows a port after them. Empty parts
    // pass, so "..." counts, while a leading space or a trailing slash does not.
    const Case cases[] = {
        {"1.2.3.4", true},   {"255.255.255.255", true}, {"10.0.0.1:8080", true},
        {"...", true},       {"1.2.3", false},          {"1.2.3.4.5", false},
        {"", false},         {"1.2.3.a", false},        {"1:2:3:4", false},
        {" 1.2.3.4", false}, {"1.2.3.4/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cookies::DomainTools::isIP(c.input), c.expected) << c.input;
    }
}

TEST(DomainToolsTLD, LastLabelWithSubstitutions) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Substitutions: "uk" gives "gb", "com" gives "us", and "net" and "info" give "N/A". A
    // trailing dot leaves an empty label, and a name without dots is its own label.
    const Case cases[] = {
        {"bbc.co.uk", "gb"},        {"example.com", "us"}, {"example.net", "N/A"},
        {"example.info", "N/A"},    {"example.de", "de"},  {"example.org", "org"},
        {"localhost", "localhost"}, {"example.", ""},      {"uk.example.fr", "fr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cookies::DomainTools::TLD(c.input), c.expected) << c.input;
    }
}

// Pins ICU's default locale to English for the country names.
class DomainToolsCountry : public ::testing::Test {
  protected:
    // saved_ is set when the fixture is constructed, before SetUp, so it holds the earlier default
    // that TearDown restores.
    void SetUp() override { setDefault(icu::Locale::getEnglish()); }
    void TearDown() override { setDefault(saved_); }

  private:
    static void setDefault(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        // ASSERT_TRUE may be used here because setDefault returns void; a failure ends only this
        // helper.
        ASSERT_TRUE(U_SUCCESS(status));
    }
    icu::Locale saved_ = icu::Locale::getDefault();
};

TEST_F(DomainToolsCountry, NameOfTheTopLevelDomainsCountry) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A label without a country, such as "net", "org", an unknown code or "localhost", gives
    // "N/A".
    const Case cases[] = {
        {"bbc.co.uk", "United Kingdom"},
        {"example.com", "United States"},
        {"example.de", "Germany"},
        {"example.net", "N/A"},
        {"example.org", "N/A"},
        {"example.qq", "N/A"},
        {"localhost", "N/A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cookies::DomainTools::country(c.input), c.expected) << c.input;
    }
}

} // namespace
