/*
 * Tests the readers and writers of the interchange formats: a little-endian binary file of keep
 * and block lists, a property list of lists, rules, saved searches and cookies, the older two-list
 * property list, a favorites text file, the Netscape cookie-file lines curl reads, and
 * cookie-editor JSON. ByteBuilder builds binary files field by field, so the test itself fixes
 * each field's size and offset, and the refusal cases cut or bend a good file at chosen offsets.
 * Each reader is checked, case by case, to give an empty result on refusal.
 */
#include "DABinaryInterchangeFile.h"
#include "DACookieEditorJSON.h"
#include "DACookieFavoritesFile.h"
#include "DAInterchangeArchive.h"
#include "DAInterchangePropertyList.h"
#include "DANetscapeCookieFile.h"
#include "PropertyListSerialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace quillmoor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Little-endian fields and raw texts, laid out as another edition writes them.
struct ByteBuilder {
    // Bytes are only ever appended, and every helper returns the builder so calls chain; a
    // finished file is read off this field.
    Bytes bytes;
    // Low byte first, then high byte.
    ByteBuilder& u16(std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        return *this;
    }
    // Four bytes, lowest first; the shift by 8 times i picks byte i.
    ByteBuilder& u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    ByteBuilder& raw(const Bytes& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    ByteBuilder& text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Sixteen bytes in all: two 2-byte fields, the second being the encoding flag, then four tag
    // letters, a 4-byte zero and the 4-byte total. The write test shows the writer sets this total
    // to the entry count of both lists together, 3 there.
    ByteBuilder& header(std::uint16_t encodingFlag, std::uint32_t total) {
        return u16(10).u16(encodingFlag).text("SIF2").u32(0).u32(total);
    }
    // Sixteen bytes as well: a 4-byte zero, the four-letter segment name, a 2-byte zero, the
    // 4-byte entry count and a closing 2-byte zero. Together with the header, this puts a file's
    // first entry at offset 32.
    ByteBuilder& segment(const std::string& name, std::uint32_t count) {
        return u32(0).text(name).u16(0).u32(count).u16(0);
    }
    // An entry is a 2-byte byte count followed by exactly that many bytes, with no terminator.
    ByteBuilder& entry(const Bytes& data) { return u16(static_cast<std::uint16_t>(data.size())).raw(data); }
    ByteBuilder& entry(const std::string& text) { return entry(Bytes(text.begin(), text.end())); }
    // Eight zero bytes close the file after the last segment.
    ByteBuilder& trailer() { return u32(0).u32(0); }
};

} // namespace

// A file another platform's edition wrote: Windows-1252 texts, the first
// segment named "BLST" (position decides), an entry cut at a zero byte.
TEST(DABinaryInterchangeFileTest, ReadsAFileBuiltFromTheByteTable) {
    // Both segments are named BLST, yet the first one fills the keep list, because the reader goes
    // by position. With flag 1, the lone 0xE9 byte is expected back as the UTF-8 pair C3 A9. In
    // the second entry the zero byte ends the text, so the trailing xy is dropped and a.com
    // remains.
    const Bytes file = ByteBuilder()
                           .header(1, 3)
                           .segment("BLST", 2)
                           .entry(Bytes{'c', 'a', 'f', 0xE9, '.', 'f', 'r'})
                           .entry(Bytes{'a', '.', 'c', 'o', 'm', 0, 'x', 'y'})
                           .segment("BLST", 1)
                           .entry("tracker.net")
                           .trailer()
                           .bytes;
    const auto lists = DABinaryInterchangeFile::read(file);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->keeplist, (std::vector<std::string>{"caf\xC3\xA9.fr", "a.com"}));
    EXPECT_EQ(lists->blacklist, (std::vector<std::string>{"tracker.net"}));
}

TEST(DABinaryInterchangeFileTest, RefusesTruncatedOrInconsistentFiles) {
    // The offsets below follow this layout: header at 0 to 15, KLST segment header at 16 to 31,
    // the a.com entry at 32 to 38 (2 length bytes plus 5), then the BLST segment header and the
    // trailer.
    const Bytes good =
        ByteBuilder().header(0, 1).segment("KLST", 1).entry("a.com").segment("BLST", 0).trailer().bytes;
    ASSERT_TRUE(DABinaryInterchangeFile::read(good));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Cuts at 12, 24 and 36 fall inside the header, inside the first segment header and inside the
    // a.com entry. The other cases keep their shape but break one rule, such as a count of
    // 0xFFFFFFFF with one entry present, or a length of 500 with only five bytes left.
    const std::vector<Case> cases = {
        {"header only", ByteBuilder().header(0, 0).bytes},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 12)},
        {"cut inside the first segment's header", Bytes(good.begin(), good.begin() + 24)},
        {"cut inside an entry", Bytes(good.begin(), good.begin() + 36)},
        {"no second segment", ByteBuilder().header(0, 1).segment("KLST", 1).entry("a.com").bytes},
        {"second segment of another name",
         ByteBuilder().header(0, 0).segment("KLST", 0).segment("XLST", 0).trailer().bytes},
        {"first segment of another name",
         ByteBuilder().header(0, 0).segment("klst", 0).segment("BLST", 0).bytes},
        {"a count the file cannot hold",
         ByteBuilder().header(0, 0).segment("KLST", 0xFFFFFFFF).entry("a.com").segment("BLST", 0).bytes},
        {"a length past the end", ByteBuilder().header(0, 0).segment("KLST", 1).u16(500).text("a.com").bytes},
        {"UTF-8 flag with bytes that are no UTF-8",
         ByteBuilder().header(0, 0).segment("KLST", 1).entry(Bytes{0xE9, 'x'}).segment("BLST", 0).bytes},
    };
    // Streaming the case name makes a failure say which file was wrongly accepted.
    for (const auto& c : cases) {
        EXPECT_FALSE(DABinaryInterchangeFile::read(c.bytes)) << c.what;
    }
}

TEST(DABinaryInterchangeFileTest, WritesTheHeaderSegmentsAndUTF8Lengths) {
    // The UTF-8 text is split into two literals because c is a hex digit, and \xBC followed
    // directly by cher would run on into one longer escape.
    const auto written = DABinaryInterchangeFile::write({{"b\xC3\xBC"
                                                          "cher.de",
                                                          "a.com"},
                                                         {"tracker.net"}});
    ASSERT_TRUE(written);
    const Bytes expected = ByteBuilder()
                               .header(0, 3)
                               .segment("KLST", 2)
                               .entry("b\xC3\xBC"
                                      "cher.de")
                               .entry("a.com")
                               .segment("BLST", 1)
                               .entry("tracker.net")
                               .trailer()
                               .bytes;
    EXPECT_EQ(*written, expected);
    // "bücher.de" is 10 bytes in UTF-8.
    EXPECT_EQ((*written)[32], 10);
    const auto read = DABinaryInterchangeFile::read(*written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keeplist, (std::vector<std::string>{"b\xC3\xBC"
                                                        "cher.de",
                                                        "a.com"}));
    // 70000 bytes exceed what a 2-byte length can hold (65535), so write gives no file at all.
    EXPECT_FALSE(DABinaryInterchangeFile::write({{std::string(70000, 'a')}, {}}));
}

TEST(DAInterchangePropertyListTest, KeepsEveryComponentThroughBytes) {
    DAInterchangeContents contents;
    contents.keeplist = {"a.com", "b.org"};
    contents.blacklist = {"ads.net"};
    DASmartCleaningRule rule("Keep secure");
    rule.setPredicate("secure == 1");
    rule.setKeepStatus(true);
    contents.rules = {rule};
    contents.searches = {DASavedSearch("Mine", "domain CONTAINS[cd] \"a\"")};
    contents.cookies = {
        *cookies::DAHTTPCookie::createCookieWithURL("a.com", "sid", 1800000000, "v", 3, true)};
    // Written as XML with version text 2.0.0 and a fixed date. Because read takes bytes, the round
    // trip covers serialization as well as the dictionary.
    const auto bytes = cookies::PropertyListSerialization::dataWithPropertyList(
        DAInterchangePropertyList::dictionary(contents, "2.0.0",
                                              cookies::Date::fromTimeIntervalSince1970(1e9)),
        cookies::PropertyListSerialization::Format::XML);
    ASSERT_TRUE(bytes);
    const auto read = DAInterchangePropertyList::read(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keeplist, contents.keeplist);
    EXPECT_EQ(read->blacklist, contents.blacklist);
    ASSERT_EQ(read->rules.size(), 1u);
    EXPECT_EQ(read->rules[0].name(), "Keep secure");
    EXPECT_EQ(read->rules[0].predicate(), "secure == 1");
    EXPECT_TRUE(read->rules[0].keepStatus());
    ASSERT_EQ(read->searches.size(), 1u);
    EXPECT_EQ(read->searches[0].predicate(), contents.searches[0].predicate());
    ASSERT_EQ(read->cookies.size(), 1u);
    EXPECT_EQ(read->cookies[0], contents.cookies[0]);
    EXPECT_EQ(read->cookies[0].value(), "v");
}

TEST(DAInterchangePropertyListTest, MissingKeysAreEmptyAndWrongKindsInvalid) {
    // Only kKeeplist is present, and every other component must read as empty rather than as an
    // error.
    cookies::PropertyList file = cookies::PropertyList::dictionary();
    file.set("kKeeplist", cookies::PropertyList(cookies::PropertyList::Array{"a.com"}));
    // Binary format here and XML in the other tests, so reading is exercised on both encodings.
    const auto bytes = [](const cookies::PropertyList& value) {
        return *cookies::PropertyListSerialization::dataWithPropertyList(
            value, cookies::PropertyListSerialization::Format::Binary);
    };
    const auto read = DAInterchangePropertyList::read(bytes(file));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keeplist.size(), 1u);
    EXPECT_TRUE(read->cookies.empty());

    // Each pair puts one wrong kind under one key: a string where a list belongs, a number inside
    // a list, raw data, a string for searches, and an archive of texts where cookies belong. Any
    // one of them alone must make the whole read fail.
    const std::vector<std::pair<std::string, cookies::PropertyList>> wrong = {
        {"kKeeplist", cookies::PropertyList("a.com")},
        {"kBlacklist", cookies::PropertyList(cookies::PropertyList::Array{1})},
        {"kCookies", cookies::PropertyList(cookies::PropertyList::Data{1, 2, 3})},
        {"kSavedSearches", cookies::PropertyList("x")},
        {"kCookies", cookies::PropertyList(DAInterchangeArchive::archivedTexts({"not a cookie"}))},
    };
    for (const auto& [key, value] : wrong) {
        // Each case starts from a fresh copy, so only one key is wrong at a time.
        cookies::PropertyList broken = file;
        broken.set(key, value);
        EXPECT_FALSE(DAInterchangePropertyList::read(bytes(broken))) << key;
    }
    // Bytes that are no property list at all.
    EXPECT_FALSE(DAInterchangePropertyList::read(Bytes{'n', 'o', 'p', 'e'}));
}

TEST(DAInterchangePropertyListTest, OlderFormReadsOnlyItsTwoLists) {
    cookies::PropertyList file = cookies::PropertyList::dictionary();
    // The older form keeps each list as an archive of texts under Keeplist and Blacklist, and the
    // newer kKeeplist key beside them must be ignored.
    file.set("Keeplist", DAInterchangeArchive::archivedTexts({"a.com", "b.com"}));
    file.set("Blacklist", DAInterchangeArchive::archivedTexts({"c.com"}));
    file.set("kKeeplist", cookies::PropertyList(cookies::PropertyList::Array{"ignored.com"}));
    const auto bytes = *cookies::PropertyListSerialization::dataWithPropertyList(
        file, cookies::PropertyListSerialization::Format::XML);
    const auto read = DAInterchangePropertyList::readOlderForm(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keeplist, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(read->blacklist, (std::vector<std::string>{"c.com"}));

    // Raw data that is no archive under Blacklist makes the older read fail as a whole.
    file.set("Blacklist", cookies::PropertyList(cookies::PropertyList::Data{0, 1}));
    EXPECT_FALSE(
        DAInterchangePropertyList::readOlderForm(*cookies::PropertyListSerialization::dataWithPropertyList(
            file, cookies::PropertyListSerialization::Format::XML)));
}

TEST(DACookieFavoritesFileTest, ReadsRecordsAsTheScannerDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::vector<std::string>> domains;
    };
    using List = std::vector<std::string>;
    // Records are three colon-separated fields after a ## marker. The domain is the text after the
    // second colon, trimmed, and each domain is kept once in first-seen order. A header with no
    // colon lets the first field run from the marker to the colon after first. A record without
    // its second colon stops reading and keeps what was found. The lone 0xE9 is not valid UTF-8,
    // so the whole file is refused.
    const std::vector<Case> cases = {
        {"two records", "##\n1:x:a.com\n2:y:b.org\n", List{"a.com", "b.org"}},
        {"a domain twice counts once", "##\n1:x:a.com\n2:y:a.com\n3:z:c.net", List{"a.com", "c.net"}},
        {"a header without a colon eats the first field", "## My cookies\nfirst:x:a.com\n2:y:b.org",
         List{"a.com", "b.org"}},
        {"only the marker", "##", List{}},
        {"white space before records and around the domain", "##\n\n   1 : x :  a.com  \r\n", List{"a.com"}},
        {"a record without its second colon ends the file", "##\n1:x:a.com\n2 only", List{"a.com"}},
        {"no marker", "#\n1:x:a.com", std::nullopt},
        {"shorter than the marker", "#", std::nullopt},
        {"no UTF-8", std::string("##\n1:x:caf\xE9.fr"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DACookieFavoritesFile::domains(c.text), c.domains) << c.what;
    }
}

TEST(DANetscapeCookieFileTest, WritesTheLinesCurlReadsAndReadsThemBack) {
    using cookies::DAHTTPCookie;
    DAHTTPCookie::Values session;
    session.name = "sid";
    session.value = "abc";
    session.domain = "www.example.com";
    session.path = "/app";
    session.httpOnly = true;
    DAHTTPCookie::Values persistent;
    persistent.name = "pref";
    persistent.value = "dark mode";
    persistent.domain = ".example.com";
    persistent.secure = true;
    persistent.expires = cookies::Date::fromTimeIntervalSince1970(1900000000);
    // As the expected text shows, an HttpOnly cookie gets a #HttpOnly_ prefix on its domain, and
    // the second field is TRUE only for a domain with a leading dot. A session cookie writes
    // expiry 0, and the persistent cookie, given no path, writes /.
    const auto text = DANetscapeCookieFile::write(
        {DAHTTPCookie::cookieWithValues(session), DAHTTPCookie::cookieWithValues(persistent)});
    EXPECT_EQ(text, "# Netscape HTTP Cookie File\n# Written by Quillmoor.\n\n"
                    "#HttpOnly_www.example.com\tFALSE\t/app\tFALSE\t0\tsid\tabc\n"
                    ".example.com\tTRUE\t/\tTRUE\t1900000000\tpref\tdark mode\n");
    // The second argument becomes the browser ID of every cookie read.
    const auto read = DANetscapeCookieFile::read(text, 3);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    // The #HttpOnly_ line is read as a cookie, not skipped as a comment.
    EXPECT_TRUE((*read)[0].isHTTPOnly());
    EXPECT_TRUE((*read)[0].isSessionOnly());
    EXPECT_EQ((*read)[0].path(), "/app");
    EXPECT_EQ((*read)[0].browserID(), 3);
    EXPECT_EQ((*read)[1].domain(), ".example.com");
    EXPECT_TRUE((*read)[1].isSecure());
    EXPECT_EQ((*read)[1].expiresDate()->timeIntervalSince1970(), 1900000000);
    EXPECT_EQ((*read)[1].value(), "dark mode");
}

TEST(DANetscapeCookieFileTest, RefusesLinesThatAreNoCookies) {
    // The full form has seven tab-separated fields. Six are accepted below, with an empty value,
    // but five or eight are refused.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"five fields", "a.com\tFALSE\t/\tFALSE\t0\n"},
        {"a flag that is no flag", "a.com\tyes\t/\tFALSE\t0\tn\tv\n"},
        {"an expiry that is no number", "a.com\tFALSE\t/\tFALSE\tsoon\tn\tv\n"},
        {"a negative expiry", "a.com\tFALSE\t/\tFALSE\t-5\tn\tv\n"},
        {"no name", "a.com\tFALSE\t/\tFALSE\t0\t\tv\n"},
        {"eight fields", "a.com\tFALSE\t/\tFALSE\t0\tn\tv\tw\n"},
    };
    for (const auto& [what, text] : bad) {
        EXPECT_FALSE(DANetscapeCookieFile::read(text, 1)) << what;
    }
    // curl's own header, a subdomain flag on a bare domain, a missing last field.
    const auto read =
        DANetscapeCookieFile::read("# Netscape HTTP Cookie File\n# https://curl.se/docs/http-cookies.html\n\n"
                                   "example.com\tTRUE\t/\tFALSE\t0\tn\n",
                                   1);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    // TRUE in the second field on a bare example.com is read as a domain cookie, so the reader
    // adds the leading dot.
    EXPECT_EQ((*read)[0].domain(), ".example.com");
    // With only six fields, the missing value reads as empty.
    EXPECT_EQ((*read)[0].value(), "");
}

TEST(DACookieEditorJSONTest, WritesTheEditorsKeysAndReadsThemBack) {
    using cookies::DAHTTPCookie;
    DAHTTPCookie::Values session;
    session.name = "sid";
    session.value = "abc";
    session.domain = "www.example.com";
    session.path = "/app";
    session.httpOnly = true;
    session.sameSite = "Lax";
    DAHTTPCookie::Values persistent;
    persistent.name = "pref";
    persistent.value = "dark";
    persistent.domain = ".example.com";
    persistent.secure = true;
    persistent.sameSite = "none";
    persistent.expires = cookies::Date::fromTimeIntervalSince1970(1900000000.5);
    // As the expected object shows, a domain without a leading dot is hostOnly and SameSite is
    // lowercased. A session cookie gets session true and no expirationDate key, and storeId is
    // written as the text 0.
    const auto first = DACookieEditorJSON::object(DAHTTPCookie::cookieWithValues(session));
    EXPECT_EQ(first,
              nlohmann::json::parse(R"({"domain": "www.example.com", "hostOnly": true, "httpOnly": true,
        "name": "sid", "path": "/app", "sameSite": "lax", "secure": false, "session": true, "storeId": "0",
        "value": "abc"})"));
    const auto second = DACookieEditorJSON::object(DAHTTPCookie::cookieWithValues(persistent));
    // The fractional second is kept. SameSite none is written as no_restriction and is read back
    // below as none.
    EXPECT_EQ(second["expirationDate"], 1900000000.5);
    EXPECT_EQ(second["sameSite"], "no_restriction");
    EXPECT_EQ(second["hostOnly"], false);

    // The 4 becomes the browser ID of each cookie read.
    const auto read = DACookieEditorJSON::read(nlohmann::json::array({first, second}).dump(), 4);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].domain(), "www.example.com");
    EXPECT_TRUE((*read)[0].isSessionOnly());
    EXPECT_TRUE((*read)[0].isHTTPOnly());
    EXPECT_EQ((*read)[0].sameSitePolicy(), "lax");
    EXPECT_EQ((*read)[0].browserID(), 4);
    EXPECT_EQ((*read)[1].domain(), ".example.com");
    EXPECT_EQ((*read)[1].expiresDate()->timeIntervalSince1970(), 1900000000.5);
    EXPECT_EQ((*read)[1].sameSitePolicy(), "none");
}

TEST(DACookieEditorJSONTest, ReadsWhatEditorsAndEarlierExportsWriteAndRefusesTheRest) {
    struct Case {
        const char* what;
        const char* text;
        // domain, value, expiry (0: session) of the one cookie; nothing when refused
        std::optional<std::tuple<std::string, std::string, double>> cookie;
    };
    // The accepted cases show the defaults: a missing value reads as empty, a missing path as /,
    // and null keys as absent. hostOnly adds or strips the leading dot, and session true drops a
    // given date. The earlier export's ISO expires text reads as seconds since 1970, 1900000000
    // here.
    const std::vector<Case> cases = {
        {"no value, no path, no flags", R"([{"domain": "a.example", "name": "n"}])",
         std::tuple{"a.example", "", 0.0}},
        {"a domain cookie without its dot", R"([{"domain": "a.example", "hostOnly": false, "name": "n",
            "value": "v", "expirationDate": 1900000000}])",
         std::tuple{".a.example", "v", 1900000000.0}},
        {"host only with a dot", R"([{"domain": ".a.example", "hostOnly": true, "name": "n", "value": "v"}])",
         std::tuple{"a.example", "v", 0.0}},
        {"session wins over a date", R"([{"domain": "a.example", "name": "n", "session": true,
            "expirationDate": 1900000000}])",
         std::tuple{"a.example", "", 0.0}},
        {"null optional keys", R"([{"domain": "a.example", "name": "n", "value": null, "sameSite": null,
            "expirationDate": null, "storeId": null}])",
         std::tuple{"a.example", "", 0.0}},
        {"the earlier export", R"([{"browser": "Chromium", "browserID": 4, "domain": ".a.example",
            "expires": "2030-03-17T17:46:40Z", "httpOnly": false, "login": false, "name": "n", "path": "/",
            "secure": true, "tracking": false, "value": "v"}])",
         std::tuple{".a.example", "v", 1900000000.0}},
        {"no domain", R"([{"name": "n", "value": "v"}])", std::nullopt},
        {"no name", R"([{"domain": "a.example", "value": "v"}])", std::nullopt},
        {"a control character", R"([{"domain": "a.example", "name": "n", "value": "a\u001bb"}])",
         std::nullopt},
        {"a date that is no number", R"([{"domain": "a.example", "name": "n", "expirationDate": "soon"}])",
         std::nullopt},
        {"an object, not an array", R"({"domain": "a.example", "name": "n"})", std::nullopt},
        {"no JSON", "domain=a.example", std::nullopt},
    };
    // A refused text must give an empty result, and an accepted one exactly one cookie; a cookie
    // without an expiry is compared as 0.
    for (const auto& c : cases) {
        const auto read = DACookieEditorJSON::read(c.text, 1);
        if (!c.cookie) {
            EXPECT_FALSE(read) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what;
        ASSERT_EQ(read->size(), 1u) << c.what;
        const auto& cookie = read->front();
        EXPECT_EQ(cookie.domain(), std::get<0>(*c.cookie)) << c.what;
        EXPECT_EQ(cookie.value(), std::get<1>(*c.cookie)) << c.what;
        const double expiry = cookie.expiresDate() ? cookie.expiresDate()->timeIntervalSince1970() : 0.0;
        EXPECT_EQ(expiry, std::get<2>(*c.cookie)) << c.what;
        // Every accepted case either gives the path / or gives no path, so / is expected
        // throughout.
        EXPECT_EQ(cookie.path(), "/") << c.what;
    }
}
