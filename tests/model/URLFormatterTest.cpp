/*
 * Table-driven checks of cookies::URLFormatter. isNumeric accepts decimal numbers with an optional
 * sign, fraction and exponent, but rejects spaces, hex and words. isIP must agree with
 * DomainTools::isIP. subdomainsForURL gives how many trailing labels form the registrable part,
 * and rootDomain uses it to cut a host down to that many labels.
 */
#include "URLFormatter.h"

#include "DomainTools.h"

#include <gtest/gtest.h>

namespace {

namespace UF = cookies::URLFormatter;

TEST(URLFormatterIsNumeric, DecimalNumbersOnly) {
    struct Case {
        const char* input;
        bool expected;
    };
    // 1e999 overflows a double yet counts as numeric, and 1. and .5 are accepted, so the check is
    // on the written form rather than on a successful conversion; a lone sign, a lone dot or a
    // dangling exponent fails.
    const Case cases[] = {
        {"42", true},   {"-3.5", true},  {"+7", true},   {"1e3", true},   {"2.5E-4", true}, {".5", true},
        {"1.", true},   {"1e999", true}, {"", false},    {" 1", false},   {"1 ", false},    {"abc", false},
        {"1a", false},  {"0x1A", false}, {"inf", false}, {"-nan", false}, {"-", false},     {".", false},
        {"1,5", false}, {"+-1", false},  {"1e", false},  {"--1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UF::isNumeric(c.input), c.expected) << c.input;
    }
}

TEST(URLFormatterIsIP, SameTestAsDomainTools) {
    // The inputs cover a port, too few and too many parts, an empty string and letters, so any
    // divergence between the two implementations shows up here.
    for (const char* input : {"1.2.3.4", "1.2.3.4:80", "1.2.3", "1.2.3.4.5", "", "a.b.c.d"}) {
        EXPECT_EQ(UF::isIP(input), cookies::DomainTools::isIP(input)) << input;
    }
    EXPECT_TRUE(UF::isIP("1.2.3.4"));
    EXPECT_FALSE(UF::isIP("1.2.3.4.5"));
}

TEST(URLFormatterSubdomains, SecondLevelSuffixesAnywhereCaseSensitive) {
    struct Case {
        const char* input;
        int expected;
    };
    // Second-level suffixes match anywhere as case-sensitive substrings: co.ukx contains co.uk and
    // info.network.com contains info.net, so both give 2, while the uppercase BBC.CO.UK and the
    // empty string give 1.
    const Case cases[] = {
        {"bbc.co.uk", 2},      {"ox.ac.uk", 2},  {"example.info.net", 2}, {"example.co.nz", 2},
        {"example.com.au", 2}, {"x.co.in", 2},   {"www.gov.uk", 2},       {"info.network.com", 2},
        {"example.com", 1},    {"BBC.CO.UK", 1}, {"co.ukx", 2},           {"", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UF::subdomainsForURL(c.input), c.expected) << c.input;
    }
}

TEST(URLFormatterRootDomain, RegistrablePart) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // The expected values follow from that count. With 2, news.bbc.co.uk keeps bbc.co.uk. With 1,
    // a.b.c.example.org keeps example.org. A host with fewer labels than wanted comes back whole,
    // and a leading dot is dropped from an address.
    const Case cases[] = {
        {"http://www.example.com/path/x.html", "example.com"},
        {"a.b.c.example.org", "example.org"},
        {"example.com", "example.com"},
        {"http://news.bbc.co.uk/sport", "bbc.co.uk"},
        {"shop.example.com.au", "example.com.au"},
        {"co.uk", "co.uk"},                     // fewer labels than wanted: the whole host
        {"tracker,example.com", "example.com"}, // "," separates labels too
        {"a,b", "a,b"},                         // the walk starts at the last "."
        {"192.168.0.1", "192.168.0.1"},
        {".10.0.1", "10.0.1"}, // an address loses a leading "."
        {"localhost", "localhost"},
        {"http://http://example.com", "example.com"},
        {"https://www.example.com/", "https:"}, // only "http://" is removed
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UF::rootDomain(c.input), c.expected) << c.input;
    }
}

} // namespace
