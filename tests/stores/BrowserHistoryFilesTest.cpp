/*
 * Checks that the browser modules read browsing history (address and visit count) and bookmarks
 * from each browser's own files. Fixtures build Chromium-style History databases, places databases
 * and Library/Safari History.db and Bookmarks.plist files under a temporary home. Every read must
 * leave the browser's folder byte for byte as it was, which contentsOf checks before and after.
 * Unreadable inputs give empty results, with one log line per failed read and none for a missing
 * file. The last tests hold a database open as a running browser would, and check that only
 * committed data is read through private copies made in the program's data folder and removed
 * afterwards.
 */
#include "ChromeHistoryFixture.h"
#include "DAAviator.h"
#include "DAChrome.h"
#include "DAChromium.h"
#include "DADatabaseSnapshot.h"
#include "DAFirefox.h"
#include "DAOpera.h"
#include "DARoccat.h"
#include "DAWebkit.h"
#include "FirefoxPlacesFixture.h"
#include "PropertyListSerialization.h"
#include "SafariHistoryFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

using namespace cookies;
using qmtest::ChromeHistoryFixture;
using qmtest::FirefoxPlacesFixture;
using qmtest::SafariHistoryFixture;

namespace {

using Visits = std::vector<std::pair<std::string, long>>;
using FolderContents = std::map<std::string, std::string>;

// Puts visits in a fixed order for tests where the module's order is not fixed.
Visits sorted(Visits visits) {
    std::sort(visits.begin(), visits.end());
    return visits;
}

// Every file of a folder (not its subfolders) with its bytes.
FolderContents contentsOf(const std::filesystem::path& folder) {
    // Only regular files directly in the folder are listed, so any -wal, -shm or -journal file a
    // reader created beside a database would show up as a difference.
    FolderContents contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            contents[entry.path().filename().string()] = qmtest::readFile(entry.path());
        }
    }
    return contents;
}

// Whether another connection could read the database right now.
bool readableBySQLite(const std::filesystem::path& file) {
    std::string error;
    // A read-only open by another connection: it fails while a fixture in the Running state holds
    // the database.
    return SQLiteDatabase::open(file, SQLiteDatabase::Mode::ReadOnly, &error, 0) != nullptr;
}

// Bookmarks as Chrome writes them: three roots, a folder inside the bar.
constexpr const char* kChromeBookmarks = R"({
   "checksum": "5c1b8c4c0b3cfb6bbbd0d32b84b0a3a6",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13350000000000000", "guid": "0f3a4d1e-0000-4000-8000-000000000001",
            "id": "5", "name": "Start", "type": "url", "url": "https://www.example.com/start"
         }, {
            "children": [ {
               "date_added": "13350000000000001", "guid": "0f3a4d1e-0000-4000-8000-000000000002",
               "id": "7", "name": "Guide", "type": "url", "url": "https://docs.example.org/guide"
            } ],
            "date_added": "13350000000000000", "guid": "0f3a4d1e-0000-4000-8000-000000000003",
            "id": "6", "name": "Work", "type": "folder"
         } ],
         "date_added": "13350000000000000", "guid": "0bc5d13f-2cba-5d74-951f-3f233fe6c908",
         "id": "1", "name": "Bookmarks bar", "type": "folder"
      },
      "other": {
         "children": [ {
            "date_added": "13350000000000002", "guid": "0f3a4d1e-0000-4000-8000-000000000004",
            "id": "8", "name": "Shop", "type": "url", "url": "https://shop.test/"
         } ],
         "date_added": "13350000000000000", "guid": "82b081ec-3dd3-529c-8475-ab6c344590dd",
         "id": "2", "name": "Other bookmarks", "type": "folder"
      },
      "synced": {
         "children": [ ],
         "date_added": "13350000000000000", "guid": "4cf2e351-0e85-532b-bb37-df045d8f8d0f",
         "id": "3", "name": "Mobile bookmarks", "type": "folder"
      }
   },
   "version": 1
})";
// The addresses in the order a depth-first walk of the roots above gives them: bar, the bar's
// folder, then other.
const std::vector<std::string> kChromeBookmarkAddresses = {
    "https://www.example.com/start", "https://docs.example.org/guide", "https://shop.test/"};

class BrowserHistoryFilesTest : public ::testing::Test {
  protected:
    qmtest::TempDir home;
    UserDefaults defaults{home.path() / "prefs.plist"};
    Environment linux{home.path(), Environment::Layout::Linux};
    Environment mac{home.path(), Environment::Layout::MacOS};

    // A Chromium-style profile folder with a cookie database, a history and bookmarks.
    void makeChromeProfile(const std::filesystem::path& folder, const std::string& cookieDatabase,
                           const Visits& visits) {
        // cookieDatabase is relative to the profile folder, e.g. "Network/Cookies" or "Cookies".
        // It is written empty because only its location is needed here.
        home.write((folder / "Preferences").string(), "{}");
        home.write((folder / cookieDatabase).string(), "");
        ChromeHistoryFixture history(home.path() / folder / "History");
        for (const auto& [url, count] : visits) {
            history.addURL(url, static_cast<int>(count));
        }
        // Closed before any module reads it, so the fixture holds no connection to the file.
        history.close();
        home.write((folder / "Bookmarks").string(), kChromeBookmarks);
    }
};

TEST_F(BrowserHistoryFilesTest, ChromeFamilyReadsTheActiveProfileBesideItsCookieDatabase) {
    struct Browser {
        const char* name;
        std::function<std::shared_ptr<DAChromeFamily>()> make;
        std::filesystem::path root;
    };
    // Three modules built on the same family base, one of them on the macOS layout, each with its
    // own data root.
    const std::vector<Browser> browsers = {
        {"Chrome", [&] { return std::make_shared<DAChrome>(linux, &defaults); }, ".config/google-chrome"},
        {"Chromium", [&] { return std::make_shared<DAChromium>(mac, &defaults); },
         "Library/Application Support/Chromium"},
        {"Aviator", [&] { return std::make_shared<DAAviator>(linux, &defaults); }, ".config/aviator"},
    };
    for (const auto& browser : browsers) {
        SCOPED_TRACE(browser.name);
        // Current profiles keep the cookies in "Network"; older ones beside the history.
        makeChromeProfile(browser.root / "Default", "Network/Cookies",
                          {{"https://www.example.com/", 3},
                           {"https://news.example.org/a?ref=tracker.net", 1},
                           {"https://only-bookmarked.test/", 0}});
        // A second profile with the cookie database beside its history, so the active profile
        // decides which History is read.
        makeChromeProfile(browser.root / "Profile 1", "Cookies", {{"https://second.test/", 2}});
        const auto before = contentsOf(home.path() / browser.root / "Default");

        const auto module = browser.make();
        module->setActiveUserProfile("Default");
        const Visits expected = {{"https://news.example.org/a?ref=tracker.net", 1},
                                 {"https://www.example.com/", 3}};
        // The address with 0 visits is left out, and so is each bookmark that was never visited.
        EXPECT_EQ(sorted(module->browsingHistoryVisits()), expected)
            << "an address without visits is no history";
        auto addresses = module->browsingHistory();
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(addresses, (std::vector<std::string>{expected[0].first, expected[1].first}));
        EXPECT_EQ(module->bookmarks(), kChromeBookmarkAddresses);

        // Switching the active profile by folder name switches the History that is read.
        module->setActiveUserProfile("Profile 1");
        EXPECT_EQ(module->browsingHistoryVisits(), (Visits{{"https://second.test/", 2}}));

        EXPECT_EQ(contentsOf(home.path() / browser.root / "Default"), before)
            << "the files are untouched and nothing appears beside them";
    }
}

TEST_F(BrowserHistoryFilesTest, OperaReadsTheDataFolderHoldingItsCookies) {
    // This module keeps History and Bookmarks directly in its data folder, with no profile
    // subfolder, on both layouts.
    for (const auto& [environment, folder] :
         {std::pair{linux, std::filesystem::path(".config/opera")},
          std::pair{mac, std::filesystem::path("Library/Application Support/com.operasoftware.Opera")}}) {
        SCOPED_TRACE(folder.string());
        ChromeHistoryFixture history(home.path() / folder / "History");
        history.addURL("https://opera.example.com/", 4);
        history.close();
        home.write((folder / "Bookmarks").string(), kChromeBookmarks);
        DAOpera opera(environment, &defaults);
        EXPECT_EQ(opera.browsingHistoryVisits(), (Visits{{"https://opera.example.com/", 4}}));
        EXPECT_EQ(opera.browsingHistory(), std::vector<std::string>{"https://opera.example.com/"});
        EXPECT_EQ(opera.bookmarks(), kChromeBookmarkAddresses);
    }
}

TEST_F(BrowserHistoryFilesTest, FirefoxReadsPlacesOfTheActiveProfile) {
    // Two profiles; profiles.ini marks a1.default as the default, which is read until the profile
    // is switched.
    home.write(".mozilla/firefox/a1.default/prefs.js", "");
    home.write(".mozilla/firefox/b2.other/prefs.js", "");
    home.write(".mozilla/firefox/profiles.ini",
               "[Profile0]\nName=default\nIsRelative=1\nPath=a1.default\nDefault=1\n"
               "[Profile1]\nName=other\nIsRelative=1\nPath=b2.other\n");
    const auto folder = home.path() / ".mozilla/firefox/a1.default";
    {
        FirefoxPlacesFixture places(folder / "places.sqlite");
        places.addPlace("https://www.example.com/", 2);
        // Visits of the same address add up: 2 + 1 gives 3 in the expected list.
        places.addPlace("https://www.example.com/", 1);
        places.addPlace("https://search.test/?q=example.org", 1);
        // A bookmarked address that was never visited must appear in bookmarks() only, not in the
        // history.
        places.addBookmark("https://bookmarked.example.org/"); // never visited
        const auto work = places.addFolder("Work");
        places.addBookmark("https://www.example.com/", work);
        places.addSeparator();
        places.addBookmark("https://unfiled.test/", FirefoxPlacesFixture::kUnfiledFolder);
        places.close();
    }
    FirefoxPlacesFixture other(home.path() / ".mozilla/firefox/b2.other/places.sqlite");
    other.addPlace("https://other-profile.test/", 5);
    other.close();
    const auto before = contentsOf(folder);

    DAFirefox firefox(linux, &defaults);
    const Visits expected = {{"https://search.test/?q=example.org", 1}, {"https://www.example.com/", 3}};
    EXPECT_EQ(sorted(firefox.browsingHistoryVisits()), expected);
    EXPECT_EQ(firefox.browsingHistory().size(), 2u);
    // Only bookmark entries, in this order: the Work folder and the separator are left out, while
    // the unfiled bookmark is included.
    EXPECT_EQ(firefox.bookmarks(),
              (std::vector<std::string>{"https://bookmarked.example.org/", "https://www.example.com/",
                                        "https://unfiled.test/"}))
        << "bookmarks only, no folders or separators";
    EXPECT_EQ(contentsOf(folder), before);

    // The other profile has a visit but no bookmarks.
    firefox.setActiveUserProfile("b2.other");
    EXPECT_EQ(firefox.browsingHistoryVisits(), (Visits{{"https://other-profile.test/", 5}}));
    EXPECT_TRUE(firefox.bookmarks().empty());
}

TEST_F(BrowserHistoryFilesTest, SafariReadsItsHistoryDatabaseAndBookmarkLists) {
    // Both layouts read the same Library/Safari files under the home.
    for (const auto& environment : {mac, linux}) {
        SafariHistoryFixture history(home.path() / "Library/Safari/History.db");
        history.addItem("https://www.apple.example/", 6);
        history.addItem("https://news.test/story", 1);
        history.close();
        SafariHistoryFixture::writeBookmarks(
            home.path() / "Library/Safari/Bookmarks.plist",
            {SafariHistoryFixture::list(
                 "BookmarksBar", {SafariHistoryFixture::leaf("https://bar.example.com/"),
                                  SafariHistoryFixture::list(
                                      "Work", {SafariHistoryFixture::leaf("https://deep.example.org/")})}),
             SafariHistoryFixture::list("BookmarksMenu", {}),
             SafariHistoryFixture::list("com.apple.ReadingList",
                                        {SafariHistoryFixture::leaf("https://later.test/read")})});
        const auto before = contentsOf(home.path() / "Library/Safari");

        DAWebkit safari(environment, &defaults);
        EXPECT_EQ(sorted(safari.browsingHistoryVisits()),
                  (Visits{{"https://news.test/story", 1}, {"https://www.apple.example/", 6}}));
        // Nested lists are flattened in order, and the reading list's entry counts as a bookmark.
        EXPECT_EQ(safari.bookmarks(),
                  (std::vector<std::string>{"https://bar.example.com/", "https://deep.example.org/",
                                            "https://later.test/read"}));
        EXPECT_EQ(contentsOf(home.path() / "Library/Safari"), before);
        // Removed so the next layout starts from freshly written files.
        std::filesystem::remove_all(home.path() / "Library/Safari");
    }
}

TEST_F(BrowserHistoryFilesTest, RoccatKeepsItsOwnHistoryAndNotSafaris) {
    // Safari files are written too, to show that DARoccat does not read them.
    SafariHistoryFixture history(home.path() / "Library/Safari/History.db");
    history.addItem("https://safari-only.test/", 2);
    history.close();
    SafariHistoryFixture::writeBookmarks(home.path() / "Library/Safari/Bookmarks.plist",
                                         {SafariHistoryFixture::leaf("https://safari-mark.test/")});

    PropertyList visit = PropertyList::dictionary();
    visit.set("", "http://shop.example.com/basket");
    visit.set("visitCount", 7);
    PropertyList uncounted = PropertyList::dictionary();
    uncounted.set("", "https://bbc.co.uk/");
    PropertyList roccatHistory = PropertyList::dictionary();
    roccatHistory.set("WebHistoryDates", PropertyList::Array{visit, uncounted});
    const auto file = home.path() / "Library/Application Support/Roccat/History.plist";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(PropertyListSerialization::writeToFile(roccatHistory, file,
                                                       PropertyListSerialization::Format::Binary));

    DARoccat roccat(mac, &defaults);
    EXPECT_EQ(roccat.browsingHistoryVisits(),
              (Visits{{"http://shop.example.com/basket", 7}, {"https://bbc.co.uk/", 1}}));
    EXPECT_EQ(roccat.browsingHistory(),
              (std::vector<std::string>{"http://shop.example.com/basket", "https://bbc.co.uk/"}));
    // The Safari bookmark list beside it is not read, so there are none.
    EXPECT_TRUE(roccat.bookmarks().empty());
}

// ---- files that cannot be read

TEST_F(BrowserHistoryFilesTest, AMissingCorruptOrUnreadableFileGivesNothingAndOnlyABadFileALogLine) {
    struct Browser {
        const char* name;
        std::function<std::shared_ptr<DABrowserInstance>()> make;
        std::filesystem::path history;
        std::filesystem::path bookmarks;
    };
    home.write(".config/google-chrome/Default/Preferences", "{}");
    home.write(".mozilla/firefox/a1.default/prefs.js", "");
    const std::vector<Browser> browsers = {
        {"Chrome", [&] { return std::make_shared<DAChrome>(linux, &defaults); },
         ".config/google-chrome/Default/History", ".config/google-chrome/Default/Bookmarks"},
        {"Opera", [&] { return std::make_shared<DAOpera>(linux, &defaults); }, ".config/opera/History",
         ".config/opera/Bookmarks"},
        {"Firefox", [&] { return std::make_shared<DAFirefox>(linux, &defaults); },
         ".mozilla/firefox/a1.default/places.sqlite", ".mozilla/firefox/a1.default/places.sqlite"},
        {"Safari", [&] { return std::make_shared<DAWebkit>(mac, &defaults); }, "Library/Safari/History.db",
         "Library/Safari/Bookmarks.plist"},
    };
    struct State {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Four bad states of the file: absent, garbage bytes, a folder where the file should be, and a
    // database without the expected tables.
    const std::vector<State> states = {
        {"missing", [](const std::filesystem::path&) {}},
        {"corrupt",
         [&](const std::filesystem::path& file) {
             // 4096 filler bytes followed by text, so the file is neither a database, JSON nor a
             // property list.
             home.write(file.string(), std::string(4096, '\x5a') + "no database, no JSON, no property list");
         }},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directories(file); }},
        {"a database without the browser's tables",
         [](const std::filesystem::path& file) {
             std::filesystem::create_directories(file.parent_path());
             auto database = SQLiteDatabase::create(file);
             ASSERT_TRUE(database && database->execute("CREATE TABLE other (x)"));
         }},
    };
    for (const auto& browser : browsers) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(browser.name) + ", " + state.name);
            std::error_code ec;
            // Both paths are cleared before each state; the error_code keeps a path that is
            // already missing from throwing.
            std::filesystem::remove_all(home.path() / browser.history, ec);
            std::filesystem::remove_all(home.path() / browser.bookmarks, ec);
            state.make(home.path() / browser.history);
            // One module reads history and bookmarks from the same file, which is made only once.
            if (browser.bookmarks != browser.history) {
                state.make(home.path() / browser.bookmarks);
            }
            const auto module = browser.make();
            // Capture starts after the module is built, so only the reads below can log.
            qmtest::LogCapture log;
            EXPECT_TRUE(module->browsingHistoryVisits().empty());
            if (std::string(state.name) == "missing") {
                // A profile without history or bookmarks yet is normal.
                EXPECT_TRUE(module->browsingHistory().empty());
                EXPECT_TRUE(module->bookmarks().empty());
                EXPECT_TRUE(log.lines().empty()) << log.lines().front();
                continue;
            }
            // Each failing read logs one line. The history line names the file, a second
            // browsingHistory() call logs again, and bookmarks() adds a third line of its own.
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(log.lines()[0].find("Could not read the browsing history") != std::string::npos &&
                        log.lines()[0].find(browser.history.filename().string()) != std::string::npos)
                << log.lines()[0];
            EXPECT_TRUE(module->browsingHistory().empty());
            EXPECT_EQ(log.lines().size(), 2u);
            EXPECT_TRUE(module->bookmarks().empty());
            ASSERT_EQ(log.lines().size(), 3u);
            EXPECT_TRUE(log.lines()[2].find("Could not read the bookmarks") != std::string::npos)
                << log.lines()[2];
        }
    }
}

// ---- a running browser

TEST_F(BrowserHistoryFilesTest, ARunningFirefoxsLockedPlacesAreReadAsOfTheirLastCommit) {
    home.write(".mozilla/firefox/a1.default/prefs.js", "");
    const auto folder = home.path() / ".mozilla/firefox/a1.default";
    // The Running state keeps the database locked the way the browser does, with its changes going
    // to a WAL file.
    FirefoxPlacesFixture places(folder / "places.sqlite", FirefoxPlacesFixture::State::Running);
    places.addPlace("https://www.example.com/", 2);
    places.addBookmark("https://bookmarked.example.org/");
    // Starts changes that are never committed; they must not appear in what is read.
    places.beginUncommittedChanges("https://uncommitted.test/", 400);
    ASSERT_FALSE(readableBySQLite(places.file())) << "the fixture holds the database as Firefox does";
    ASSERT_GT(std::filesystem::file_size(folder / "places.sqlite-wal"), 0u) << "the changes wait in the WAL";
    const auto before = contentsOf(folder);

    DAFirefox firefox(linux, &defaults);
    // Only the committed visit and bookmark are read.
    EXPECT_EQ(firefox.browsingHistoryVisits(), (Visits{{"https://www.example.com/", 2}}));
    EXPECT_EQ(firefox.bookmarks(), std::vector<std::string>{"https://bookmarked.example.org/"});

    // No -shm file may appear, although a WAL reader would normally create one.
    EXPECT_EQ(contentsOf(folder), before) << "byte for byte, and no \"-shm\" or journal beside them";
    EXPECT_FALSE(std::filesystem::exists(folder / "places.sqlite-shm"));
    EXPECT_FALSE(readableBySQLite(places.file())) << "Firefox still holds its lock";
}

TEST_F(BrowserHistoryFilesTest, ARunningChromesHotJournalIsRolledBackInTheCopyOnly) {
    const auto folder = home.path() / ".config/chromium/Default";
    home.write(".config/chromium/Default/Preferences", "{}");
    // The Running state holds the lock with a rollback journal instead of a WAL.
    ChromeHistoryFixture history(folder / "History", ChromeHistoryFixture::State::Running);
    history.addURL("https://www.example.com/", 2);
    history.beginUncommittedChanges("https://uncommitted.test/", 400);
    ASSERT_FALSE(readableBySQLite(history.file()));
    ASSERT_GT(std::filesystem::file_size(folder / "History-journal"), 0u)
        << "uncommitted pages reached the file, the journal holds the committed ones";
    const auto before = contentsOf(folder);

    DAChromium chromium(linux, &defaults);
    // The journal is rolled back only in the module's copy; the original folder, journal included,
    // is unchanged.
    EXPECT_EQ(chromium.browsingHistoryVisits(), (Visits{{"https://www.example.com/", 2}}));
    EXPECT_EQ(contentsOf(folder), before);
}

// The copies hold the user's history: they are made in the temporary
// folder, and none outlives the reading.
// The copies hold history and cookie values: they are made in the program's
// data folder, never in $TMPDIR, and removed after reading.
TEST_F(BrowserHistoryFilesTest, PrivateCopiesAreMadeInTheDataFolderAndRemoved) {
    makeChromeProfile(".config/chromium/Default", "Cookies", {{"https://www.example.com/", 1}});
    // A corrupt Opera history, so a copy of a file that cannot be read must be removed too.
    home.write(".config/opera/History", "corrupt");
    DAChromium chromium(linux, &defaults);
    DAOpera opera(linux, &defaults);
    const auto temporary = home.path() / "tmp";
    std::filesystem::create_directories(temporary);
    // TMPDIR is saved so it can be restored whatever it held before.
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    qmtest::LogCapture log;

    ::setenv("TMPDIR", temporary.c_str(), 1);
    // Where the snapshot folder should be, a file: no copy, nothing read.
    const auto snapshots = DADatabaseSnapshot::folderIn(linux);
    home.write(snapshots.lexically_relative(home.path()).string(), "in the way");
    const auto withoutFolder = chromium.browsingHistoryVisits();
    // With the blocking file gone, the snapshot folder can be created and the copy made.
    std::filesystem::remove(snapshots);
    const auto visits = chromium.browsingHistoryVisits();
    const auto nothing = opera.browsingHistoryVisits();
    // TMPDIR is restored before any check, so a failing expectation cannot leave it redirected.
    if (previous != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }

    EXPECT_TRUE(withoutFolder.empty()) << "no snapshot folder, no copy, nothing read";
    EXPECT_EQ(visits.size(), 1u);
    EXPECT_TRUE(nothing.empty());
    // TMPDIR pointed at this watched folder during the reads, so any copy made there would still
    // show.
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "nothing in the temporary folder";
    EXPECT_TRUE(std::filesystem::is_empty(snapshots)) << "neither the read copy nor the corrupt one is left";
}

} // namespace
