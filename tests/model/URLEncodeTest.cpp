/*
 * Checks the cookies::URLEncode helpers with table-driven gtest cases. Percent-encoding keeps only
 * ASCII letters, digits and -._~. encodeHTMLEntities escapes &, < and >. decodeHTMLEntities turns
 * named and numeric references back into UTF-8 text. appendValueForName builds a query string.
 * Each loop streams its input into the failure message, so a failing row can be identified.
 */
#include "URLEncode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace UE = cookies::URLEncode;
using std::nullopt;

// Encoding works on bytes and writes uppercase hex, so the two UTF-8 bytes of é give %C3%A9. An
// existing escape is encoded again: %20 becomes %2520, because its % is just another reserved
// byte.
TEST(URLEncodeUrlencode, EscapesEverythingButUnreservedCharacters) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"a b", "a%20b"},
        {"a&b", "a%26b"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"!*'();:@&=+$,/?#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"100%", "100%25"},
        {"%20", "%2520"},
        {"café", "caf%C3%A9"},
        {"\n\t", "%0A%09"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UE::urlencode(c.input), c.expected) << c.input;
    }
}

TEST(URLEncodeEncodeHTMLEntities, EscapesMarkupCharacters) {
    // Only &, < and > are touched here; quotes are not among the characters this test requires to
    // be escaped.
    EXPECT_EQ(UE::encodeHTMLEntities("a&b<c>d"), "a&amp;b&lt;c&gt;d");
    // Encoding is not idempotent: the & of an existing entity is escaped again, so encoding twice
    // would double-escape.
    EXPECT_EQ(UE::encodeHTMLEntities("&lt;"), "&amp;lt;");
    EXPECT_EQ(UE::encodeHTMLEntities("plain"), "plain");
    // An absent optional passes through as absent rather than becoming an empty string.
    EXPECT_EQ(UE::encodeHTMLEntities(nullopt), nullopt);
}

TEST(URLEncodeDecodeHTMLEntities, Decodes) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // The &amp;lt; row pins that decoding re-reads what it produces: &amp; yields &, and the
    // resulting &lt; is then decoded to <. Numeric references that name no character (zero, a
    // surrogate, above 0x10FFFF, too many digits, non-digits or a sign) are left as written, while
    // later references in the same string still decode.
    const Case cases[] = {
        {"no entities", "no entities"},
        {"a &amp; b &lt;i&gt; &quot;q&quot;", "a & b <i> \"q\""},
        {"&amp;lt;", "<"}, // "&amp;" goes first, and what it leaves is decoded too
        // Latin-1 names: both ends and the case-sensitive pairs in between.
        {"&nbsp;", "\u00A0"},
        {"&iexcl;&shy;&frac34;&iquest;", "¡\u00AD¾¿"},
        {"&Agrave;&times;&szlig;", "À×ß"},
        {"&agrave;&divide;&yuml;", "à÷ÿ"},
        {"&Auml;&auml;&ETH;&eth;&THORN;&thorn;", "ÄäÐðÞþ"},
        {"&copy; 2024", "© 2024"},
        // Numeric references.
        {"&#65;&#x42;&#X43;", "ABC"},
        {"caf&#233;", "café"},
        {"&#x1F600;!", "😀!"},
        {"&#x10FFFF;", "\U0010FFFF"},
        // Not a character: left as they are, the rest still decoded.
        {"&#0;&#65;", "&#0;A"},
        {"&#xD800;&#65;", "&#xD800;A"},
        {"&#x110000;&#65;", "&#x110000;A"},
        {"&#99999999999999999999;&#65;", "&#99999999999999999999;A"},
        {"&#abc; &#65;", "&#abc; A"},
        {"&#; &#x; &#-5; &#+5;", "&#; &#x; &#-5; &#+5;"},
        {"&#&#65;", "&#A"},
        // A reference without ";" ends the scan.
        {"&#65", "&#65"},
        {"&#65;&#66", "A&#66"},
        {"&unknown; & &", "&unknown; & &"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UE::decodeHTMLEntities(c.input), c.expected) << c.input;
    }
    EXPECT_EQ(UE::decodeHTMLEntities(nullopt), nullopt);
}

// Each input is 20000 repetitions of &# and must come back in reasonable time. In the last input
// only the final &# is followed by digits and ;, so exactly that pair becomes A: the result is the
// junk minus its last two characters, then A.
TEST(URLEncodeDecodeHTMLEntities, LongRunsOfBrokenReferencesFinish) {
    std::string junk;
    for (int i = 0; i < 20000; ++i) {
        junk += "&#";
    }
    EXPECT_EQ(UE::decodeHTMLEntities(junk + ";"), junk + ";");
    EXPECT_EQ(UE::decodeHTMLEntities(junk + "x" + std::string(5000, 'f') + ";"),
              junk + "x" + std::string(5000, 'f') + ";");
    EXPECT_EQ(UE::decodeHTMLEntities(junk + "65;"), junk.substr(2) + "A");
}

// Each call appends name=value with the value percent-encoded. A & separator is added only once
// the query already holds something, and an empty value still yields name=.
TEST(URLEncodeAppendValueForName, BuildsAQuery) {
    std::string query;
    UE::appendValueForName(query, "a b", "q");
    EXPECT_EQ(query, "q=a%20b");
    UE::appendValueForName(query, "x&y=z", "filter");
    EXPECT_EQ(query, "q=a%20b&filter=x%26y%3Dz");
    UE::appendValueForName(query, "", "empty");
    EXPECT_EQ(query, "q=a%20b&filter=x%26y%3Dz&empty=");
}

} // namespace
