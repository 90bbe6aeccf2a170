/*
 * Tests the reader and writer for KDE's version-2 cookie jar text and the Konqueror module built
 * on it. DAKCookieJarFile::parse splits the text into grouped cookie lines and counts the lines it
 * cannot read, and text() gives back the input byte for byte until remove or add touch it.
 * KonquerorJarTest points a DAKonqueror at a jar in a temporary home and replaces its server with
 * two callbacks: one says whether the cookie server runs, the other records each deletion request.
 * With the server down the module edits the file itself; with it up, deletions go to the server
 * and additions and rewrites are refused.
 */
#include "DAKCookieJarFile.h"
#include "DAKCookieJarStore.h"
#include "DAKonqueror.h"
#include "HTTPCookieProperties.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using namespace cookies;

namespace fs = std::filesystem;

namespace {

// As KDE's cookie server saved it: a comment header, groups, a host-only
// cookie (flags 4: explicit path), an HttpOnly domain cookie (6), a secure
// one with a port and blanks in its value, and a line that holds no cookie.
const char* const kJar =
    "# KDE Cookie File v2\n"
    "#\n"
    "# Host                 Domain               Path         Exp.date   Prot Name                 "
    "Sec  Value\n"
    "[www.example.com]\n"
    "www.example.com      \"\"                   \"/\"          1893456000    0 lang                 "
    "4    en\n"
    "[.example.com]\n"
    "www.example.com      \".example.com\"       \"/\"          1893456000    0 tid                  "
    "6    x1\n"
    "shop.test:8080       \".shop.test\"         \"/cart\"      1893456000    1 basket               "
    "5    two items; red\n"
    "broken line\n";

// Every field is read by its column. A host-only cookie has the domain "", and its effective
// domain falls back to the host.
TEST(DAKCookieJarFile, ReadsTheLinesTheServerWrites) {
    const auto jar = DAKCookieJarFile::parse(kJar);
    ASSERT_TRUE(jar);
    const auto cookies = jar->cookies();
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_EQ(jar->unreadableLines(), 1u);
    EXPECT_EQ(cookies[0].host, "www.example.com");
    EXPECT_EQ(cookies[0].domain, "");
    EXPECT_EQ(cookies[0].effectiveDomain(), "www.example.com");
    EXPECT_EQ(cookies[0].path, "/");
    EXPECT_EQ(cookies[0].expires, 1893456000);
    EXPECT_EQ(cookies[0].name, "lang");
    EXPECT_EQ(cookies[0].flags, DAKCookieJarFile::kExplicitPath);
    EXPECT_EQ(cookies[0].value, "en");
    EXPECT_EQ(cookies[1].domain, ".example.com");
    EXPECT_EQ(cookies[1].flags, DAKCookieJarFile::kHttpOnly | DAKCookieJarFile::kExplicitPath);
    EXPECT_EQ(cookies[2].host, "shop.test:8080");
    EXPECT_EQ(cookies[2].effectiveDomain(), ".shop.test");
    EXPECT_EQ(cookies[2].path, "/cart");
    EXPECT_EQ(cookies[2].protocol, 1);
    EXPECT_EQ(cookies[2].value, "two items; red") << "the value runs to the end of the line";

    EXPECT_EQ(jar->text(), kJar) << "written back unchanged";
    // Writing each cookie with lineOf and reading it back with cookieOfLine keeps the value,
    // including blanks and a semicolon.
    for (const auto& cookie : cookies) {
        EXPECT_EQ(DAKCookieJarFile::cookieOfLine(DAKCookieJarFile::lineOf(cookie))->value, cookie.value);
    }
    // A header without v2 refuses the whole file, and so does empty text.
    EXPECT_FALSE(DAKCookieJarFile::parse("# KDE Cookie File\nx \"\" \"/\" 1 0 a 0 b\n")) << "version 1";
    EXPECT_FALSE(DAKCookieJarFile::parse("")) << "no header";
}

// Removing tid and adding two cookies must leave every other line as it was. An added cookie goes
// to the end of its domain's group, and a domain with no group gets a new group after the existing
// ones.
TEST(DAKCookieJarFile, ChangesOnlyTheLinesItChanges) {
    auto jar = *DAKCookieJarFile::parse(kJar);
    // remove answers how many cookies the predicate matched.
    EXPECT_EQ(jar.remove([](const auto& cookie) { return cookie.name == "tid"; }), 1u);
    DAKCookieJarFile::Cookie added;
    added.host = "example.com";
    added.domain = ".example.com";
    added.path = "/";
    added.expires = 1900000000;
    added.name = "pref";
    added.flags = DAKCookieJarFile::kExplicitPath;
    added.value = "compact";
    jar.add(added);
    // Reusing added with another domain makes a second cookie, in a group the jar does not have
    // yet.
    added.domain = ".other.test";
    added.host = "other.test";
    jar.add(added);
    const std::string text = jar.text();
    EXPECT_EQ(text.find("tid"), std::string::npos);
    EXPECT_NE(text.find("[www.example.com]\nwww.example.com      \"\"                   \"/\"          "
                        "1893456000    0 lang                 4    en\n"),
              std::string::npos)
        << "other lines stay byte for byte";
    const auto group = text.find("[.example.com]\n");
    const auto pref = text.find("pref");
    const auto basket = text.find("basket");
    EXPECT_TRUE(group < basket && basket < pref && pref < text.find("[.other.test]")) << text;
    // 3 cookies, less tid, plus the two added, gives 4, and the changed text still parses.
    ASSERT_EQ(DAKCookieJarFile::parse(text)->cookies().size(), 4u);
}

// Each call of module() builds a fresh DAKonqueror over the same jar file and callbacks, so a test
// can build a new one after changing the file.
class KonquerorJarTest : public ::testing::Test {
  protected:
    std::unique_ptr<DAKonqueror> module() {
        auto made = std::make_unique<DAKonqueror>(linux, &defaults);
        // The first callback reads serverRuns at every call, so a test can flip it midway; the
        // second appends each request to deleted and always reports success.
        made->setServer({[this] { return serverRuns; },
                         [this](const std::string& domain, const std::string& host, const std::string& path,
                                const std::string& name, std::string*) {
                             deleted.push_back(domain + "|" + host + "|" + path + "|" + name);
                             return true;
                         }});
        return made;
    }

    qmtest::TempDir home;
    Environment linux{home.path(), Environment::Layout::Linux};
    UserDefaults defaults{home.path() / "prefs.plist"};
    fs::path file = home.write(".local/share/kcookiejar/cookies", kJar);
    bool serverRuns = false;
    // What the stand-in server was asked to delete: "domain|host|path|name".
    std::vector<std::string> deleted;
};

TEST_F(KonquerorJarTest, ReadsRemovesAddsAndRewritesCookiesInTheJarFile) {
    const auto konqueror = module();
    EXPECT_EQ(konqueror->pathToDatabase(), file);
    const auto cookies = konqueror->cookies();
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_EQ(cookies[0].domain(), "www.example.com");
    EXPECT_EQ(cookies[1].domain(), ".example.com");
    EXPECT_TRUE(cookies[1].isHTTPOnly());
    EXPECT_TRUE(cookies[2].isSecure());
    EXPECT_EQ(cookies[2].domain(), ".shop.test");
    EXPECT_EQ(cookies[2].browserID(), 19);
    EXPECT_EQ(cookies[0].expiresDate()->timeIntervalSince1970(), 1893456000.0);

    // Deleting twice and setting twice show that outcomes tell a real change from a no-op: the
    // second call of each finds the file already as asked.
    EXPECT_TRUE(konqueror->deleteCookie(cookies[1]).isChanged());
    EXPECT_TRUE(konqueror->deleteCookie(cookies[1]).isUnchanged());
    EXPECT_TRUE(konqueror->setCookie(cookies[1]).isChanged()) << "put back, as the trash restores it";
    EXPECT_TRUE(konqueror->setCookie(cookies[1]).isUnchanged());

    auto rewritten =
        DAHTTPCookie::setPropertyForKey(PropertyList(std::string("de")), NSHTTPCookieValue, cookies[0]);
    const auto outcomes = konqueror->rewriteCookies({rewritten});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes.front().isChanged());

    const auto after = konqueror->cookies();
    ASSERT_EQ(after.size(), 3u);
    const auto jar = DAKCookieJarFile::parse(qmtest::readFile(file));
    ASSERT_TRUE(jar);
    // The file itself is parsed here, to see what was written rather than what the module reports.
    std::map<std::string, DAKCookieJarFile::Cookie> byName;
    for (const auto& cookie : jar->cookies()) {
        byName[cookie.name] = cookie;
    }
    EXPECT_EQ(byName["lang"].value, "de");
    EXPECT_EQ(byName["lang"].flags, DAKCookieJarFile::kExplicitPath);
    EXPECT_EQ(byName["tid"].flags, DAKCookieJarFile::kHttpOnly | DAKCookieJarFile::kExplicitPath);
    // tid was written again by setCookie, so its line is rebuilt from the cookie: flags and domain
    // survive, while the host becomes the domain without its leading dot.
    EXPECT_EQ(byName["tid"].domain, ".example.com");
    EXPECT_EQ(byName["tid"].host, "example.com");
    EXPECT_EQ(byName["basket"].host, "shop.test:8080") << "untouched lines keep their ports";

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The rewritten file must be readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the jar holds cookie values";
}

// While KDE's cookie server runs it holds the jar: cookies are removed
// through it, named as its file names them, and nothing else changes.
TEST_F(KonquerorJarTest, RefusesWhatTheJarCannotKeepAndRemovesThroughARunningServer) {
    const auto konqueror = module();
    const auto cookies = konqueror->cookies();
    ASSERT_EQ(cookies.size(), 3u);
    const auto before = qmtest::readFile(file);

    // No expiry is set on this cookie, so the module must refuse it, with a reason that contains
    // the word session.
    DAHTTPCookie::Values values;
    values.name = "session";
    values.value = "1";
    values.domain = ".example.com";
    const auto session = konqueror->setCookie(DAHTTPCookie::cookieWithValues(values));
    EXPECT_TRUE(session.isFailed());
    EXPECT_NE(session.reason().find("session"), std::string::npos) << session.reason();

    serverRuns = true;
    // With serverRuns set, each deletion goes to the callback with the domain as the jar writes
    // it: empty for the host-only lang, and with the host stripped of its port for basket.
    const auto removed = konqueror->deleteCookies(cookies);
    ASSERT_EQ(removed.size(), 3u);
    for (const auto& outcome : removed) {
        EXPECT_TRUE(outcome.isChanged()) << outcome.reason();
    }
    EXPECT_EQ(deleted,
              (std::vector<std::string>{"|www.example.com|/|lang", ".example.com|www.example.com|/|tid",
                                        ".shop.test|shop.test|/cart|basket"}));
    // While the server runs, additions and rewrites both fail, and the file stays byte for byte as
    // it was read.
    const auto refused = konqueror->setCookie(
        *DAHTTPCookie::createCookieWithURL(".new.test", "a", 1900000000, std::string("x"), 19, false));
    EXPECT_TRUE(refused.isFailed());
    EXPECT_NE(refused.reason().find("cookie server runs"), std::string::npos) << refused.reason();
    EXPECT_TRUE(konqueror->rewriteCookies({cookies[0]}).front().isFailed());
    EXPECT_TRUE(konqueror->isBrowserRunning());
    EXPECT_EQ(qmtest::readFile(file), before) << "the server saves its jar itself";
}

// A file without the header yields no cookies and a log line. With no file at all there is nothing
// to read, and setCookie then creates a new jar.
TEST_F(KonquerorJarTest, AJarThatIsNoCookieFileIsSaid) {
    home.write(".local/share/kcookiejar/cookies", "<html>not a jar</html>\n");
    qmtest::LogCapture log;
    EXPECT_TRUE(module()->cookies().empty());
    EXPECT_TRUE(log.contains("Failed to open Konqueror's cookie database."));
    fs::remove(file);
    EXPECT_TRUE(module()->cookies().empty());
    const auto added = module()->setCookie(
        *DAHTTPCookie::createCookieWithURL(".new.test", "a", 1900000000, std::string("x"), 19, false));
    EXPECT_TRUE(added.isChanged()) << added.reason();
    const auto jar = DAKCookieJarFile::parse(qmtest::readFile(file));
    ASSERT_TRUE(jar) << "a new jar has the header";
    ASSERT_EQ(jar->cookies().size(), 1u);
    EXPECT_EQ(jar->cookies().front().value, "x");
}

} // namespace
