/*
 * Tests the module that reads and rewrites iCab's cookie list, a property list holding an array of
 * entries. Every parameterized test runs once per format, XML and binary. The fixture writes the
 * file with ICabCookieFileFixture and builds one module over a macOS-layout home. entries() reads
 * the file back on its own, so a test can check what the module wrote. The tests cover which
 * entries become cookies, how deletion picks entries, how insertion appends, and that a file whose
 * contents are not an entry array is left byte for byte untouched.
 */
#include "DAiCab.h"
#include "FileSystem.h"
#include "ICabCookieFileFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using namespace cookies;
using qmtest::ICabCookieFileFixture;
using Entry = ICabCookieFileFixture::Entry;
using Format = PropertyListSerialization::Format;

namespace {

class DAiCabTest : public ::testing::TestWithParam<Format> {
  protected:
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment mac{home.path(), Environment::Layout::MacOS};
    std::filesystem::path file = ICabCookieFileFixture::fileIn(home.path());
    // One module serves every call within a test, so each read must reflect the changes the
    // previous calls made to the file.
    DAiCab icab{mac, &defaults};

    PropertyList::Array entries() const {
        const auto list = PropertyListSerialization::propertyListWithContentsOfFile(file);
        // Anything that is not an array, including a file that cannot be parsed, reads as no
        // entries.
        return list.asArray() != nullptr ? *list.asArray() : PropertyList::Array{};
    }
};

// The name generator gives the instances the readable suffixes XML and Binary.
INSTANTIATE_TEST_SUITE_P(Formats, DAiCabTest, ::testing::Values(Format::XML, Format::Binary),
                         [](const auto& format) { return format.param == Format::XML ? "XML" : "Binary"; });

TEST_P(DAiCabTest, ReadsTheEntriesThatMakeCookies) {
    // Of the four entries, two yield no cookie: the one with no expiry and the one whose domain is
    // only x. The example.org entry, with the fixture's default expiry, is kept, which leaves two
    // cookies in file order.
    ICabCookieFileFixture::write(file,
                                 {{"example.com", "id", "1", 2000000000.75, true},
                                  {"example.com", "noexpiry", "1", std::nullopt},
                                  {"x", "tooshort", "1"},
                                  {"example.org", "pref", "2"}},
                                 GetParam());
    const auto cookies = icab.cookies();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].domain(), "example.com");
    EXPECT_TRUE(cookies[0].isSecure());
    EXPECT_EQ(cookies[0].expiresDate()->timeIntervalSince1970(), 2000000000) << "whole seconds";
    EXPECT_EQ(cookies[0].comment(), "7");
    EXPECT_EQ(cookies[1].name(), "pref");
}

TEST_P(DAiCabTest, DeletingRemovesTheFirstMatchAndItsTwinsOnly) {
    // The first entry matching domain and name is example.com/id/first. It and the identical third
    // entry go, while the second, which differs only in value, stays along with example.org.
    ICabCookieFileFixture::write(file,
                                 {{"example.com", "id", "first"},
                                  {"example.com", "id", "second"},
                                  {"example.com", "id", "first"},
                                  {"example.org", "id", "first"}},
                                 GetParam());
    (void)icab.deleteCookie(*DAHTTPCookie::createCookieWithURL("example.com", "id", 1, "any", 7, false));
    const auto left = entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], ICabCookieFileFixture::entry({"example.com", "id", "second"}));
    EXPECT_EQ(left[1], ICabCookieFileFixture::entry({"example.org", "id", "first"}));
    const auto bytes = FileSystem::readFile(file);
    ASSERT_TRUE(bytes);
    // Binary property lists start with bplist, so the first six bytes tell which format was
    // written back.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6) == "bplist", GetParam() == Format::Binary)
        << "written back in the format it had";
}

TEST_P(DAiCabTest, InsertingAppendsAnEntry) {
    ICabCookieFileFixture::write(file, {{"example.com", "id", "1"}}, GetParam());
    // The secure cookie with an expiry is appended after the existing entry, and reading back
    // returns a cookie equal to the one made.
    auto cookie = *DAHTTPCookie::createCookieWithURL("example.net", "new", 1900000000, "v", 7, true);
    (void)icab.setCookie(DAHTTPCookie::stripPropertiesUsingSource(cookie));
    const auto all = entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], ICabCookieFileFixture::entry({"example.net", "new", "v", 1900000000, true}));
    EXPECT_EQ(icab.cookies().back(), cookie);

    qmtest::LogCapture log;
    // A cookie built without an expiry is refused with a log line, and the file keeps its two
    // entries.
    const auto session = DAHTTPCookie::cookieWithProperties({{NSHTTPCookieDomain, "example.net"},
                                                             {NSHTTPCookieName, "s"},
                                                             {NSHTTPCookieValue, "v"},
                                                             {NSHTTPCookiePath, "/"}});
    (void)icab.setCookie(*session);
    EXPECT_TRUE(
        log.contains("[DAiCab] Failed to insert cookie \"s\" into database. The cookie has no expiry date."));
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(DAiCabTest, AFileThatIsNoCookieListIsNeverRewritten) {
    // Each text is a broken or wrong-shaped file. For each one, reading gives nothing, and neither
    // deleting nor inserting may change a byte.
    const std::string damaged[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>Name</key>", // cut short
        "bplist00\xd1\x01\x02garbage",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", // no array
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        // This is the same path as file, since the file is compared byte for byte with the text
        // below.
        home.write("Library/Preferences/iCab/iCab 4 Cookies", text);
        qmtest::LogCapture log;
        EXPECT_TRUE(icab.cookies().empty());
        (void)icab.deleteCookie(*DAHTTPCookie::createCookieWithURL("example.com", "id", 1, "1", 7, false));
        (void)icab.setCookie(
            *DAHTTPCookie::createCookieWithURL("example.com", "id", 1900000000, "1", 7, false));
        EXPECT_TRUE(log.contains("Could not read iCab's cookie file"));
        EXPECT_EQ(qmtest::readFile(file), text);
    }
    // A missing file reads as empty; the first insertion creates it.
    std::filesystem::remove_all(home.path() / "Library");
    EXPECT_TRUE(icab.cookies().empty());
    (void)icab.setCookie(*DAHTTPCookie::createCookieWithURL("example.com", "id", 1900000000, "1", 7, false));
    EXPECT_EQ(icab.cookies().size(), 1u);
}

} // namespace
