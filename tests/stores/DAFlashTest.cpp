/*
 * Checks that SOL files are parsed for their name or rejected with a logged message, and that
 * value-type descriptions depend on the SOL format that is set. It also checks that DAFlash turns
 * each readable shared object under the Flash Player and Chromium Pepper roots into a cookie.
 * Fixture files are written with SharedObjectFixture into a temporary home, read back through
 * DAFlash::cookies() and keyed by path, so each can be checked and then deleted through
 * deleteCookie. The deletion test expects a file that is outside a root, is not a .sol file or
 * does not exist to stay in place and get a logged failure.
 */
#include "DAFlash.h"
#include "DASOLParser.h"
#include "SharedObjectFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace cookies;
using qmtest::SharedObjectFixture;
using Bytes = SharedObjectFixture::Bytes;

namespace {

// Each case feeds raw bytes to the parser: a name is expected exactly when no error is logged and
// a dictionary exists, so a bad case must fail all three checks at once.
TEST(DASOLParserTest, ReadsTheNameOrRefusesTheFile) {
    const std::string longName(300, 'n'); // needs both bytes of the length
    Bytes badSignature = SharedObjectFixture::bytes("x");
    // Overwriting byte 9 spoils the signature while the rest of the header stays in place.
    badSignature[9] = 'X';
    Bytes cutName = SharedObjectFixture::bytes("settings");
    // The name starts at offset 18, as notText shows; keeping 4 of the 8 name bytes leaves the
    // length field promising more bytes than the file holds.
    cutName.resize(18 + 4);
    Bytes headerStart = SharedObjectFixture::bytes("x");
    // 17 bytes stop one short of the offset where the name begins.
    headerStart.resize(17);
    Bytes notText = SharedObjectFixture::bytes("ab");
    // 0xff never occurs in UTF-8, so replacing the first name byte makes the name undecodable.
    notText[18] = 0xff;
    const struct {
        const char* what;
        Bytes bytes;
        std::optional<std::string> name;
    } cases[] = {
        {"AMF3", SharedObjectFixture::bytes("settings", 3), "settings"},
        {"AMF0", SharedObjectFixture::bytes("savedData", 0), "savedData"},
        {"a name of 300 bytes", SharedObjectFixture::bytes(longName), longName},
        {"an empty name", SharedObjectFixture::bytes(""), ""},
        {"another signature", badSignature, std::nullopt},
        {"a name cut short", cutName, std::nullopt},
        {"a name that is no UTF-8", notText, std::nullopt},
        {"nothing at all", Bytes{}, std::nullopt},
        {"only the header's start", headerStart, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so a log line from an earlier case cannot satisfy this
        // case's expectation.
        qmtest::LogCapture log;
        DASOLParser parser(c.bytes);
        EXPECT_EQ(parser.name(), c.name);
        EXPECT_EQ(log.contains(
                      "[DASOLParser] Could not parse shared object local (SOL) file. This file is invalid."),
                  !c.name.has_value());
        const auto dictionary = parser.dictionaryRepresentation();
        EXPECT_EQ(dictionary.has_value(), c.name.has_value());
        if (dictionary) {
            // The dictionary exposes the parsed name under the key SOLName.
            EXPECT_EQ((*dictionary)["SOLName"].stringValue(), *c.name);
        }
    }
    qmtest::LogCapture log;
    // A path that does not exist yields no name, just as invalid bytes do.
    EXPECT_FALSE(DASOLParser(std::filesystem::path("/nonexistent/file.sol")).name().has_value());
}

// A parser over no bytes starts in format 0. There code 2 means a string, but in format 3 it means
// a boolean, and format 1 describes neither.
TEST(DASOLParserTest, DescribesValueTypesOfItsFormat) {
    DASOLParser parser(Bytes{});
    EXPECT_EQ(parser.SOLFormat(), 0);
    EXPECT_EQ(parser.localizedDescriptionForValueType(2), "String Object");
    EXPECT_EQ(parser.localizedDescriptionForValueType(17), "avmplus-object-marker");
    EXPECT_FALSE(parser.localizedDescriptionForValueType(4).has_value());
    parser.setSOLFormat(3);
    EXPECT_EQ(parser.localizedDescriptionForValueType(2), "Boolean False");
    EXPECT_EQ(parser.localizedDescriptionForValueType(12), "ByteArray Object");
    EXPECT_FALSE(parser.localizedDescriptionForValueType(13).has_value());
    parser.setSOLFormat(1);
    EXPECT_FALSE(parser.localizedDescriptionForValueType(2).has_value());
}

// Gives each test an empty temporary home with its own preferences file, and one Environment per
// directory layout, both rooted in that home.
class DAFlashTest : public ::testing::Test {
  protected:
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment linux{home.path(), Environment::Layout::Linux};
    Environment mac{home.path(), Environment::Layout::MacOS};

    // Keys the cookies by their path, which is the full path of the shared object file, so
    // assertions can look one up by the file they wrote; a second cookie with the same path would
    // be dropped by emplace.
    std::map<std::string, DAHTTPCookie> byPath(DAFlash& flash) {
        std::map<std::string, DAHTTPCookie> cookies;
        for (const auto& cookie : flash.cookies()) {
            cookies.emplace(cookie.path(), cookie);
        }
        return cookies;
    }
};

TEST_F(DAFlashTest, EverySharedObjectOfTheThreeRootsIsACookie) {
    const struct {
        Environment environment;
        std::filesystem::path player, chrome, chromium;
    } layouts[] = {
        {linux, ".macromedia/Flash_Player/#SharedObjects",
         ".config/google-chrome/Default/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects",
         ".config/chromium/Default/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects"},
        {mac, "Library/Preferences/Macromedia/Flash Player/#SharedObjects",
         "Library/Application Support/Google/Chrome/Default/Pepper Data/Shockwave "
         "Flash/WritableRoot/#SharedObjects",
         "Library/Application Support/Chromium/Default/Pepper Data/Shockwave "
         "Flash/WritableRoot/#SharedObjects"},
    };
    // Both layouts get the same tree: two files under the player root, one under the Chromium
    // root, and three decoys that must not become cookies (a corrupt file, a dot-prefixed host
    // folder and a non-.sol file).
    for (const auto& layout : layouts) {
        SCOPED_TRACE(Environment::nameOfLayout(layout.environment.layout()));
        const auto player = home.path() / layout.player;
        const auto a =
            SharedObjectFixture::write(player / "ABCD1234/www.example.com/game/settings.sol", "settings");
        const auto b =
            SharedObjectFixture::write(player / "ABCD1234/www.example.com/scores.sol", "highScores");
        const auto c =
            SharedObjectFixture::write(home.path() / layout.chromium / "ZZ99/news.bbc.co.uk/x.sol", "bbc");
        SharedObjectFixture::write(player / "ABCD1234/broken.org/bad.sol", Bytes{0, 1, 2});
        SharedObjectFixture::write(player / "ABCD1234/.hidden.org/h.sol", "hidden");
        SharedObjectFixture::write(player / "ABCD1234/example.net/notes.txt", "not a shared object");
        // A second player-ID folder must be read too, so the reader cannot stop at the first
        // folder it finds.
        SharedObjectFixture::write(player / "EFGH5678/other.org/o.sol", "second player folder");

        DAFlash flash(layout.environment, &defaults);
        // pathToDatabase reports the Flash Player root, not the Chromium one.
        EXPECT_EQ(flash.pathToDatabase(), player);
        // now is taken before reading, so the expiry check below allows two seconds of slack.
        const double now = Date::now().timeIntervalSince1970();
        qmtest::LogCapture log;
        auto cookies = byPath(flash);
        EXPECT_TRUE(log.contains("Could not parse shared object local (SOL) file")) << "broken.org/bad.sol";
        ASSERT_EQ(cookies.size(), 4u) << "the Chrome root is missing, the others are read";

        const auto& settings = cookies.at(a.string());
        EXPECT_EQ(settings.domain(), "example.com");
        EXPECT_EQ(settings.name(), "settings.sol");
        EXPECT_EQ(settings.value(), "settings");
        EXPECT_EQ(settings.comment(), "9");
        EXPECT_FALSE(settings.isSecure());
        // Expiring at the moment of reading counted from 2001 instead of 1970.
        EXPECT_NEAR(settings.expiresDate()->timeIntervalSince1970(), now - 978307200, 2);
        EXPECT_EQ(cookies.at(b.string()).domain(), "example.com");
        EXPECT_EQ(cookies.at(b.string()).value(), "highScores");
        EXPECT_EQ(cookies.at(c.string()).domain(), "bbc.co.uk");
        EXPECT_EQ(cookies.at((player / "EFGH5678/other.org/o.sol").string()).domain(), "other.org");

        (void)flash.deleteCookie(DAHTTPCookie::stripPropertiesUsingSource(cookies.at(a.string())));
        EXPECT_FALSE(std::filesystem::exists(a));
        EXPECT_TRUE(std::filesystem::exists(b));
        // Each layout must start from an empty home, so every root written in this pass is removed
        // before the next one.
        std::filesystem::remove_all(home.path() / ".macromedia");
        std::filesystem::remove_all(home.path() / ".config");
        std::filesystem::remove_all(home.path() / "Library");
    }
}

// Cookie paths are set by hand to a file outside any root, a non-.sol file inside one, a path that
// climbs out with .., and a relative path; each deletion must log a failure and leave the file on
// disk.
TEST_F(DAFlashTest, OnlySharedObjectsBelowItsRootsAreEverRemoved) {
    const auto outside = home.write("Documents/important.sol", "keep");
    const auto notSol = home.write(".macromedia/Flash_Player/#SharedObjects/AB/example.com/data.txt", "keep");
    const auto escaping =
        home.path() / ".macromedia/Flash_Player/#SharedObjects/../../Documents/important.sol";
    DAFlash flash(linux, &defaults);
    for (const auto& path : {outside, notSol, escaping, std::filesystem::path("relative/x.sol")}) {
        SCOPED_TRACE(path.string());
        // createCookieWithURL supplies a valid cookie whose path is then overwritten with the
        // candidate file.
        auto cookie = *DAHTTPCookie::createCookieWithURL("example.com", "x.sol", 1, "x", 9, false);
        cookie = DAHTTPCookie::setPropertyForKey(path.string(), NSHTTPCookiePath, cookie);
        qmtest::LogCapture log;
        (void)flash.deleteCookie(cookie);
        EXPECT_TRUE(log.contains("[DAFlash] Failed to remove cookie \"x.sol\" from database."));
    }
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(notSol));

    qmtest::LogCapture log;
    // A .sol path under the root whose file was never written must also log a failure, so deleting
    // an absent file does not count as success.
    const auto gone = home.path() / ".macromedia/Flash_Player/#SharedObjects/AB/example.com/gone.sol";
    (void)flash.deleteCookie(DAHTTPCookie::setPropertyForKey(
        gone.string(), NSHTTPCookiePath,
        *DAHTTPCookie::createCookieWithURL("example.com", "gone.sol", 1, "x", 9, false)));
    EXPECT_TRUE(log.contains("Failed to remove cookie \"gone.sol\" from database."));
}

} // namespace
