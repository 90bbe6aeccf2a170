/*
 * Runs the import and export workflows against a real store and recording fakes. Interchange files
 * are exported in property-list or binary form and imported into a fresh home. Further tests cover
 * import options, cancelling, a rollback when one component fails, invalid files refused with a
 * stated reason, re-imports that add nothing, partly refused cookies, favourites files, plug-in
 * bundles, Netscape and JSON cookie files, and migration from the previous version's database. The
 * WorkflowTest base provides the store, defaults, cookie filter, fake browsers and a ui that
 * records questions and messages and answers them as configured.
 */
#include "DACookieBrowser.h"
#include "DACookieFavoritesImporter.h"
#include "DACookieInsertion.h"
#include "DACookieList.h"
#include "DAFileImporter.h"
#include "DAInterchangeExporter.h"
#include "DAInterchangeImporter.h"
#include "DAMigration.h"
#include "DANetscapeCookieImporter.h"
#include "DAPluginImporter.h"
#include "DASavedSearchesManager.h"
#include "DASmartCleaningManager.h"
#include "SQLiteDatabase.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <optional>

using namespace quillmoor;
using namespace wftest;

namespace {

// Adds helpers to build a known home, turn a store's contents into comparable lines, and write
// test files.
class ImportExportTest : public WorkflowTest {
  protected:
    // Fills the home with 2 keeplist entries (one a non-ASCII UTF-8 domain), 1 blacklist entry, 1
    // rule, 1 saved search and 2 Chrome cookies. That makes 7 items for a full import, the number
    // checked later.
    void fillHome() {
        DACookieList lists(store);
        ASSERT_TRUE(lists.insertURLsIntoList({"keep.example", "b\xC3\xBC"
                                                              "cher.de"},
                                             DACookieList::kKeeplist));
        ASSERT_TRUE(lists.insertURLIntoList("ads.example", DACookieList::kBlacklist));
        DASmartCleaningRule rule("Keep secure");
        rule.setPredicate("secure == 1");
        rule.setKeepStatus(true);
        ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
        ASSERT_TRUE(
            DASavedSearchesManager(store).addSearch(DASavedSearch("Mine", "domain CONTAINS[cd] \"keep\"")));
        chrome->cookies = {stored("keep.example", "sid", true, "s3cret"), stored("ads.example", "_ga")};
    }

    // Lists, rules and searches of a store, as comparable text.
    static std::vector<std::string> summary(const std::shared_ptr<DAApplicationStore>& target) {
        // Lines come in a fixed order: keeplist, then blacklist, then rules, then searches. Each
        // group keeps the order the store returns, so comparisons also check that order.
        std::vector<std::string> lines;
        DACookieList lists(target);
        for (const auto& domain : lists.urlsForListStatus(DACookieList::kKeeplist)) {
            lines.push_back("keep " + domain);
        }
        for (const auto& domain : lists.urlsForListStatus(DACookieList::kBlacklist)) {
            lines.push_back("black " + domain);
        }
        for (const auto& rule : DASmartCleaningManager(target).availableRules()) {
            lines.push_back("rule " + rule.name() + " " + rule.predicate() +
                            (rule.keepStatus() ? " keep" : ""));
        }
        for (const auto& search : DASavedSearchesManager(target).availableSearches()) {
            lines.push_back("search " + search.name() + " " + search.predicate());
        }
        return lines;
    }

    // Inserts imported cookies through the given browser, so they land in the browser fakes the
    // fixture holds.
    DACookieInsertion insertion(DACookieBrowser& browser) {
        return DACookieInsertion::recordedThroughBrowser(browser);
    }

    // Files go under "files/" in the home, apart from the store's own data.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        return home.write("files/" + name, text);
    }
};

// Exports the same home in both forms and imports each into a new, empty store. The property-list
// form restores everything; the binary form restores only the two lists.
TEST_F(ImportExportTest, BothFormsRoundTripIntoAFreshHome) {
    fillHome();
    const auto before = summary(store);
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "binary form" : "property-list form");
        DAInterchangeExporter exporter(defaults, store);
        const auto file = home.path() / (windows ? "backup-windows.sif2" : "backup.sif2");
        ASSERT_TRUE(exporter.exportToFile(file, windows, filter->loadCookies()));
        EXPECT_EQ(exporter.prefersWindowsFormat(), windows);
        // The exported file must not be readable by the group.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_read,
                  std::filesystem::perms::none);

        qmtest::TempDir freshHome;
        auto fresh = DAApplicationStore::open(freshHome.path());
        ASSERT_TRUE(fresh);
        // Chrome's cookies are emptied so that, after the import, it holds only what the file
        // brought back.
        chrome->cookies.clear();
        DACookieBrowser browser(*filter, ui, defaults, fresh);
        DAInterchangeImporter importer(ui, insertion(browser), fresh);
        const auto result = importer.importInterchangeFileAtURL(file);
        ASSERT_EQ(result.status, DAImportResult::Status::Imported);

        auto after = summary(fresh);
        if (windows) {
            // The binary form carries the two lists only.
            std::erase_if(after, [](const std::string& line) {
                return line.starts_with("rule") || line.starts_with("search");
            });
            auto lists = before;
            std::erase_if(lists, [](const std::string& line) {
                return line.starts_with("rule") || line.starts_with("search");
            });
            EXPECT_EQ(after, lists);
            EXPECT_TRUE(chrome->cookies.empty());
            // 2 keeplist entries + 1 blacklist entry = 3, with no cookies.
            EXPECT_EQ(result.items, 3u);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(chrome->contents(), (std::vector<std::string>{"keep.example/sid", "ads.example/_ga"}));
            // 2 + 1 list entries, 1 rule, 1 search and 2 cookies = 7.
            EXPECT_EQ(result.items, 7u);
        }
        // The sheet named each component's size.
        ASSERT_FALSE(ui.questions.empty());
        EXPECT_EQ(ui.questions.front().message, "Import data to Quillmoor");
        // The question shown before importing names the size of each component, such as the
        // keeplist's 2 entries and, for the binary form, 0 cookies.
        EXPECT_NE(ui.questions.front().informativeText.find("keeplist containing 2 entries"),
                  std::string::npos);
        EXPECT_NE(ui.questions.front().informativeText.find(windows ? "stores 0 web browser cookies"
                                                                    : "stores 2 web browser cookies"),
                  std::string::npos);
        EXPECT_EQ(ui.messages.back(), "Your data has been successfully imported.");
        // The questions and Chrome's cookies are reset so the binary-form pass exports and checks
        // the same data as the first pass.
        ui.questions.clear();
        chrome->cookies = {stored("keep.example", "sid", true, "s3cret"), stored("ads.example", "_ga")};
    }
}

// Imports one property-list file into an empty store three times: once cancelled, once with two
// components chosen, once with none.
TEST_F(ImportExportTest, ChosenComponentsOnlyAndCancelChangesNothing) {
    fillHome();
    const auto file = home.path() / "backup.sif2";
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, filter->loadCookies()));
    qmtest::TempDir freshHome;
    auto fresh = DAApplicationStore::open(freshHome.path());
    chrome->cookies.clear();
    DACookieBrowser browser(*filter, ui, defaults, fresh);
    DAInterchangeImporter importer(ui, insertion(browser), fresh);

    // The answer index picks the button; 1 is "Cancel" here, and nothing is written.
    ui.answer = 1; // "Cancel"
    EXPECT_EQ(importer.importInterchangeFileAtURL(file).status, DAImportResult::Status::Cancelled);
    EXPECT_TRUE(summary(fresh).empty());

    ui.answer = 0;
    // fromList returns an optional, dereferenced here because the list is known to be valid. Only
    // the blacklist entry and the search go in, so the count is 1 + 1 = 2, and no cookies are
    // inserted.
    importer.setOptions(*DAImportOptions::fromList("blacklist,searches"));
    const auto result = importer.importInterchangeFileAtURL(file);
    EXPECT_EQ(result.status, DAImportResult::Status::Imported);
    EXPECT_EQ(result.items, 2u);
    EXPECT_EQ(summary(fresh),
              (std::vector<std::string>{"black ads.example", "search Mine domain CONTAINS[cd] \"keep\""}));
    EXPECT_TRUE(chrome->cookies.empty());

    // With all five components off, 0 items go in, and the user is still shown the success
    // message.
    importer.setOptions(DAImportOptions{false, false, false, false, false});
    EXPECT_EQ(importer.importInterchangeFileAtURL(file).items, 0u);
    EXPECT_EQ(ui.messages.back(), "Your data has been successfully imported.");
}

// A store that refuses the last component leaves the components before it
// unwritten too: one transaction.
TEST_F(ImportExportTest, AnImportFailingPartWayChangesNothing) {
    fillHome();
    const auto file = home.path() / "backup.sif2";
    // Exported with an empty cookie list, so only lists, rule and search are in the file.
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, {}));
    qmtest::TempDir freshHome;
    auto fresh = DAApplicationStore::open(freshHome.path());
    // The trigger aborts every insert into SavedSearches, so the import fails at the searches. The
    // empty summary shows that the lists and rule inserted before were rolled back as well.
    ASSERT_TRUE(fresh->connect()->execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON SavedSearches BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    DACookieBrowser browser(*filter, ui, defaults, fresh);
    DAInterchangeImporter importer(ui, insertion(browser), fresh);
    EXPECT_EQ(importer.importInterchangeFileAtURL(file).status, DAImportResult::Status::Failed);
    EXPECT_TRUE(summary(fresh).empty());
    EXPECT_EQ(ui.messages.back(), "Your data could not be imported.");
}

// Each bad file must give status Invalid, its own reason, and exactly one alert naming the file,
// and the store's contents must not change.
TEST_F(ImportExportTest, InvalidFilesAreRefusedWithTheAlertSayingWhy) {
    fillHome();
    const auto before = summary(store);
    DACookieBrowser browser(*filter, ui, defaults, store);
    DAInterchangeImporter importer(ui, insertion(browser), store);
    // A directory and a dangling symbolic link are made by hand; their entries below carry no
    // text.
    std::filesystem::create_directories(home.path() / "files/folder.sif2");
    std::filesystem::create_symlink(home.path() / "files/nowhere", home.path() / "files/dangling.sif2");
    const struct {
        std::string name;
        std::optional<std::string> text; // nothing: made above
        std::string reason;
    } files[] = {
        {"broken.sif2", "this is no property list", "It is not a Quillmoor interchange file."},
        {"zeros.sif2", std::string(4096, '\0'), "It is not a Quillmoor interchange file."},
        {"cut.sif", std::string("\x0a\x00\x00\x00SIF2\x00\x00\x00\x00\x01\x00\x00\x00", 16),
         "Its contents are not those of a Quillmoor interchange file."},
        {"other.sif2", "<?xml version=\"1.0\"?><html></html>",
         "Its contents are not those of a Quillmoor interchange file."},
        {"empty.sif2", "", "It is empty."},
        {"folder.sif2", std::nullopt, "It is a folder."},
        {"dangling.sif2", std::nullopt, "It could not be read: No such file or directory."},
    };
    for (const auto& [name, text, reason] : files) {
        SCOPED_TRACE(name);
        ui.messages.clear();
        // Entries with text are written under "files/"; the others point at the paths made above.
        const auto file = text ? write(name, *text) : home.path() / "files" / name;
        const auto result = importer.importInterchangeFileAtURL(file);
        EXPECT_EQ(result.status, DAImportResult::Status::Invalid);
        EXPECT_EQ(result.reason, reason);
        EXPECT_EQ(ui.messages, (std::vector<std::string>{"The file \"" + name +
                                                         "\" could not be opened because it is invalid."}));
    }
    EXPECT_EQ(summary(store), before);
}

// A large file of another kind is refused by its first bytes: it is never
// read whole (a 200 MB file would otherwise take at least as much memory).
TEST_F(ImportExportTest, ALargeFileOfAnotherKindIsRefusedUnread) {
    // Resizing an empty file makes 200 MiB of zeros without writing them, so only the import's
    // reading can raise memory use.
    const auto file = write("zeros.sif2", "");
    std::filesystem::resize_file(file, 200u * 1024 * 1024); // sparse: no disk used
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    std::string reason;
    EXPECT_FALSE(DAInterchangeImporter::read(file, &reason));
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(reason, "It is not a Quillmoor interchange file.");
    // On Linux ru_maxrss is in kilobytes, so the peak may grow by less than 50 MiB, a quarter of
    // the file's size.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 50L * 1024) << "kilobytes more at the peak";
}

// The same file imported again adds no second rule or search: a rule or
// search counts as held when one of the same name has the same condition
// (and, for a rule, the same verdict). One with a changed condition is new.
TEST_F(ImportExportTest, ImportingTheSameFileAgainChangesNothing) {
    // Imports a file once, then twice more with nothing new added. After that the source store
    // gains a changed rule and search, and only those two are added.
    fillHome();
    const auto file = home.path() / "backup.sif2";
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, {}));
    qmtest::TempDir freshHome;
    auto fresh = DAApplicationStore::open(freshHome.path());
    DACookieBrowser browser(*filter, ui, defaults, fresh);
    DAInterchangeImporter importer(ui, insertion(browser), fresh);
    importer.setOptions(*DAImportOptions::fromList("keeplist,blacklist,rules,searches"));
    ASSERT_EQ(importer.importInterchangeFileAtURL(file).status, DAImportResult::Status::Imported);
    const auto once = summary(fresh);
    EXPECT_EQ(once, summary(store));
    // Two further imports check that nothing accumulates across repeats.
    for (int again = 0; again < 2; ++again) {
        const auto result = importer.importInterchangeFileAtURL(file);
        EXPECT_EQ(result.status, DAImportResult::Status::Imported);
        EXPECT_EQ(result.items, 0u); // nothing is new: the list entries are held already
        EXPECT_EQ(summary(fresh), once);
    }

    // The file's rule changed its condition, its search too: both are added.
    DASmartCleaningRule rule("Keep secure");
    rule.setPredicate("secure == 0");
    rule.setKeepStatus(true);
    // The source store now holds two "Keep secure" rules and two "Mine" searches. The fresh store
    // already holds one of each, so exactly 2 are new.
    ASSERT_TRUE(DASmartCleaningManager(store).addRule(rule));
    ASSERT_TRUE(
        DASavedSearchesManager(store).addSearch(DASavedSearch("Mine", "domain CONTAINS[cd] \"other\"")));
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, {}));
    EXPECT_EQ(importer.importInterchangeFileAtURL(file).items, 2u);
    EXPECT_EQ(summary(fresh), summary(store));
}

// Cookies a store did not take are never reported as a successful import.
TEST_F(ImportExportTest, APartlyRefusedCookieImportIsNoSuccess) {
    // Uses a cookie insertion that enters at most one cookie of each batch and reports the rest as
    // not inserted. With two cookies that is 1 entered and 1 refused, for both the interchange
    // file and the Netscape file.
    fillHome();
    const auto file = home.path() / "backup.sif2";
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, filter->loadCookies()));
    const auto cookiesFile = write("cookies.txt", "# Netscape HTTP Cookie File\n"
                                                  ".a.example\tTRUE\t/\tFALSE\t1900000000\tone\t1\n"
                                                  ".b.example\tTRUE\t/\tFALSE\t1900000000\ttwo\t2\n");
    // A store that takes one cookie of each batch.
    const DACookieInsertion takesOne{
        [](const std::vector<cookies::DAHTTPCookie>&) { return true; },
        [](const std::vector<cookies::DAHTTPCookie>& cookies) {
            // min(1, size) keeps an empty batch at 0 entered and 0 not inserted, instead of
            // wrapping the subtraction.
            const std::size_t entered = std::min<std::size_t>(1, cookies.size());
            return DACookieInsertion::Counts{entered, 0, cookies.size() - entered, {}, {}};
        }};
    ui.messages.clear();
    const auto interchange = DAInterchangeImporter(ui, takesOne, store).importInterchangeFileAtURL(file);
    EXPECT_EQ(interchange.status, DAImportResult::Status::Imported);
    EXPECT_EQ(interchange.cookiesNotInserted, 1u);
    EXPECT_EQ(ui.messages.back(), "Your data was imported only in part.");

    const auto netscape =
        DANetscapeCookieImporter(ui, takesOne).importCookieFileAtURL(cookiesFile, 2, "Firefox");
    EXPECT_EQ(netscape.cookiesNotInserted, 1u);
    EXPECT_EQ(ui.messages.back(), "Your data was imported only in part.");
    for (const auto& message : ui.messages) {
        EXPECT_NE(message, "Your data has been successfully imported.");
    }
}

// A favourites file starts with a "##" marker; each later line ends in a domain. a.example appears
// twice but joins the keeplist once, so 2 items go in.
TEST_F(ImportExportTest, FavoritesJoinTheKeeplistOnce) {
    DACookieFavoritesImporter importer(ui, store);
    const auto result = importer.importCookieFavoritesFileAtURL(
        write("favorites.txt", "## Favourites\n1:Firefox:a.example\n2:Chrome:b.example\n3:Safari:a.example"));
    EXPECT_EQ(result.status, DAImportResult::Status::Imported);
    EXPECT_EQ(result.items, 2u);
    EXPECT_EQ(DACookieList(store).urlsForListStatus(DACookieList::kKeeplist),
              (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(ui.messages.back(), "Your data has been successfully imported.");

    // A file with only the marker imports 0 items; one without the marker is Invalid.
    EXPECT_EQ(importer.importCookieFavoritesFileAtURL(write("empty.txt", "##")).items, 0u);
    EXPECT_EQ(importer.importCookieFavoritesFileAtURL(write("other.txt", "# no marker")).status,
              DAImportResult::Status::Invalid);
}

// DAFileImporter picks the importer from the path: a ".qmplugin" bundle, even with a trailing
// slash, goes to the plug-in importer. A path nothing handles gives an empty result.
TEST_F(ImportExportTest, PluginBundlesInstallOnceThroughTheDispatch) {
    const auto bundle = home.path() / "Brave.qmplugin";
    home.write("Brave.qmplugin/Brave.so", "module");
    home.write("Brave.qmplugin/Info.plist", "<plist/>");
    const auto plugins = home.path() / "data" / "Plug-Ins";
    DACookieBrowser browser(*filter, ui, defaults, store);
    DAInterchangeImporter interchange(ui, insertion(browser), store);
    DACookieFavoritesImporter favorites(ui, store);
    DAPluginImporter pluginImporter(ui, plugins);
    DAFileImporter importer(interchange, favorites, pluginImporter);

    const auto first = importer.importFileAtURL(bundle.string() + "/");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, DAImportResult::Status::Imported);
    EXPECT_EQ(qmtest::readFile(plugins / "Brave.qmplugin" / "Brave.so"), "module");
    EXPECT_EQ(ui.messages.back(), "The plugin \"Brave.qmplugin\" has been successfully installed.");

    // A second install of a bundle already present fails, and the installed copy keeps its first
    // contents.
    home.write("Brave.qmplugin/Brave.so", "newer");
    EXPECT_EQ(importer.importFileAtURL(bundle)->status, DAImportResult::Status::Failed);
    EXPECT_EQ(ui.messages.back(),
              "The plugin \"Brave.qmplugin\" could not be installed because an error occurred.");
    EXPECT_EQ(qmtest::readFile(plugins / "Brave.qmplugin" / "Brave.so"), "module");

    EXPECT_FALSE(importer.importFileAtURL(home.path() / "picture.png"));
}

// A plug-in runs with the user's rights: it is installed only after the
// user said yes to a question naming it, and never when it holds a link.
TEST_F(ImportExportTest, PluginBundlesAreInstalledOnlyWhenTheUserAgreesAndHoldNoLinks) {
    // With nobodyAnswers the question is asked but not agreed to, so the import is cancelled and
    // nothing is copied.
    const auto plugins = home.path() / "data" / "Plug-Ins";
    DAPluginImporter importer(ui, plugins);

    home.write("Declined.qmplugin/Declined.so", "module");
    ui.nobodyAnswers = true;
    EXPECT_EQ(importer.importPluginAtURL(home.path() / "Declined.qmplugin").status,
              DAImportResult::Status::Cancelled);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].message, "Do you want to install the plugin \"Declined.qmplugin\"?");
    EXPECT_NE(ui.questions[0].informativeText.find("runs inside Quillmoor with all of your rights"),
              std::string::npos);
    EXPECT_EQ(ui.questions[0].buttons[ui.questions[0].cancelIndex], "Cancel");
    EXPECT_FALSE(std::filesystem::exists(plugins / "Declined.qmplugin"));

    // One bundle holds a link at its top level, another holds one in a subfolder; both point
    // outside the bundle.
    const auto outside = home.write("outside/libevil.so", "elsewhere");
    for (const char* link : {"Linked.qmplugin/Linked.so", "Deep.qmplugin/lib/Deep.so"}) {
        SCOPED_TRACE(link);
        const auto bundle = home.path() / std::filesystem::path(link).begin()->string();
        std::filesystem::create_directories((home.path() / link).parent_path());
        home.write(bundle.filename().string() + "/Info.plist", "<plist/>");
        std::filesystem::create_symlink(outside, home.path() / link);
        EXPECT_EQ(importer.importPluginAtURL(bundle).status, DAImportResult::Status::Failed);
        // The count stays at the one question from the declined bundle: linked bundles fail before
        // the user is asked.
        EXPECT_EQ(ui.questions.size(), 1u) << "refused without asking";
        EXPECT_EQ(ui.messages.back(), "The plugin \"" + bundle.filename().string() +
                                          "\" could not be installed because an error occurred.");
        // symlink_status is used so that even a dangling link left at the destination counts as
        // existing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(plugins / bundle.filename())));
    }
    // A bundle that is itself a link.
    std::filesystem::create_directory_symlink(home.path() / "Declined.qmplugin",
                                              home.path() / "Alias.qmplugin");
    EXPECT_EQ(importer.importPluginAtURL(home.path() / "Alias.qmplugin").status,
              DAImportResult::Status::Failed);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(plugins / "Alias.qmplugin")));
}

// The second line uses the "#HttpOnly_" prefix and is still a cookie, not a comment; its domain
// has no leading dot. Both cookies go to the browser at index 2 and none to Chrome.
TEST_F(ImportExportTest, CookieFilesGoIntoTheChosenBrowser) {
    const auto file = write("cookies.txt", "# Netscape HTTP Cookie File\n"
                                           ".site.example\tTRUE\t/\tFALSE\t1900000000\tpref\tdark\n"
                                           "#HttpOnly_site.example\tFALSE\t/\tTRUE\t1900000000\tsid\tx1\n");
    EXPECT_TRUE(DANetscapeCookieImporter::looksLikeCookieFile(file));
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DANetscapeCookieImporter importer(ui, insertion(browser));
    const auto result = importer.importCookieFileAtURL(file, 2, "Mozilla Firefox");
    EXPECT_EQ(result.status, DAImportResult::Status::Imported);
    EXPECT_EQ(result.items, 2u);
    EXPECT_EQ(firefox->contents(), (std::vector<std::string>{".site.example/pref", "site.example/sid"}));
    EXPECT_TRUE(chrome->cookies.empty());

    // A running browser is asked about; declining changes nothing.
    firefox->cookies.clear();
    // A running browser triggers a question first; declining leaves its cookies empty.
    firefox->running = true;
    ui.nobodyAnswers = true;
    EXPECT_EQ(importer.importCookieFileAtURL(file, 2, "Mozilla Firefox").status,
              DAImportResult::Status::Cancelled);
    EXPECT_TRUE(firefox->cookies.empty());

    // A line with too few fields and a non-boolean flag makes the whole file Invalid.
    EXPECT_EQ(
        importer.importCookieFileAtURL(write("bad.txt", "a.com\tmaybe\t/\n"), 2, "Mozilla Firefox").status,
        DAImportResult::Status::Invalid);
}

// Of the 11 JSON cookies only ".site.example/good" is inserted. The other 10 are refused, each
// with a non-empty reason, and the partial-import message reports them.
TEST_F(ImportExportTest, CookiesABrowserWouldRefuseAreListedAndLeftOut) {
    // The cookie editors' JSON with one good cookie among those no browser keeps.
    const std::string bigValue(300'000, 'x');
    const auto json = write("cookies.json", R"([
        {"domain": ".site.example", "name": "good", "value": "1", "path": "/"},
        {"domain": ".com", "name": "super", "value": "1"},
        {"domain": ".co.uk", "name": "super", "value": "1"},
        {"domain": ".1.2.3.4", "name": "router", "value": "1"},
        {"domain": "site.example", "name": "n=v", "value": "1"},
        {"domain": "site.example", "name": "v", "value": "a;b=c; Domain=.test"},
        {"domain": "site.example", "name": "big", "value": ")" +
                                                bigValue + R"("},
        {"domain": ".site.example", "name": "__Host-sid", "value": "1", "path": "/x"},
        {"domain": "a..b/../c", "name": "odd", "value": "1"},
        {"domain": "<b>x</b>", "name": "odd", "value": "1"},
        {"domain": "site.example", "name": "odd", "value": "1", "path": "nopath"}
    ])");
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DANetscapeCookieImporter importer(ui, insertion(browser));
    const auto result = importer.importCookieFileAtURL(json, 2, "Mozilla Firefox");
    EXPECT_EQ(result.status, DAImportResult::Status::Imported);
    EXPECT_EQ(result.items, 1u);
    EXPECT_EQ(firefox->contents(), std::vector<std::string>{".site.example/good"});
    ASSERT_EQ(result.refused.size(), 10u);
    for (const auto& refusal : result.refused) {
        EXPECT_FALSE(refusal.reason.empty()) << refusal.cookie.domain();
    }
    EXPECT_EQ(ui.messages.back(), "Your data was imported only in part.");
    EXPECT_NE(ui.informativeTexts.back().find("10 cookies were left out"), std::string::npos);

    // Nothing acceptable: nothing goes in, and it is no success.
    firefox->cookies.clear();
    // When every cookie is refused, 0 items go in and the failure message is shown, not the
    // partial one.
    const auto none = importer.importCookieFileAtURL(
        write("bad.json", R"([{"domain": "com", "name": "super", "value": "1"}])"), 2, "Mozilla Firefox");
    EXPECT_EQ(none.items, 0u);
    EXPECT_EQ(none.refused.size(), 1u);
    EXPECT_TRUE(firefox->cookies.empty());
    EXPECT_EQ(ui.messages.back(), "Your data could not be imported.");

    // An interchange file's cookies meet the same rules.
    chrome->cookies = {stored("keep.example", "sid"), stored("com", "super")};
    const auto file = home.path() / "backup.sif2";
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, filter->loadCookies()));
    chrome->cookies.clear();
    const auto interchange =
        DAInterchangeImporter(ui, insertion(browser), store).importInterchangeFileAtURL(file);
    EXPECT_EQ(chrome->contents(), std::vector<std::string>{"keep.example/sid"});
    ASSERT_EQ(interchange.refused.size(), 1u);
    EXPECT_EQ(interchange.refused.front().cookie.domain(), "com");
    EXPECT_EQ(ui.messages.back(), "Your data was imported only in part.");
}

// Migrates from the previous version's database into the fixture's store. oldFolder is two levels
// above the database file, the folder that a successful migration removes.
class DAMigrationTest : public WorkflowTest {
  public:
    DAMigration migration{ui, environment, store};

    // The previous version's database with the given statements run on it.
    void makeDatabase(const std::string& sql) {
        // The previous database's folder may not exist yet, so it is created before the database.
        std::filesystem::create_directories(migration.previousDatabase().parent_path());
        auto database = cookies::SQLiteDatabase::create(migration.previousDatabase());
        ASSERT_TRUE(database);
        ASSERT_TRUE(database->execute(sql));
    }
    std::filesystem::path oldFolder() const {
        return migration.previousDatabase().parent_path().parent_path();
    }
};

// canMigrate is false until the old database exists. Only the keeplist row with keep 1 and the
// blacklist row with keep 0 are moved, so 2 items go in.
TEST_F(DAMigrationTest, MovesBothListsThenRemovesTheOldFolder) {
    EXPECT_FALSE(migration.canMigrate());
    makeDatabase(
        "CREATE TABLE quillmoor_keeplist (id INTEGER PRIMARY KEY, root TEXT, keep INTEGER);"
        "CREATE TABLE quillmoor_blacklist (id INTEGER PRIMARY KEY, root TEXT, keep INTEGER);"
        "INSERT INTO quillmoor_keeplist (root, keep) VALUES ('kept.example', 1), ('not.example', 0);"
        "INSERT INTO quillmoor_blacklist (root, keep) VALUES ('ads.example', 0), ('other.example', 1);");
    EXPECT_TRUE(migration.canMigrate());
    const auto result = migration.migrate();
    EXPECT_EQ(result.status, DAImportResult::Status::Imported);
    EXPECT_EQ(result.items, 2u);
    DACookieList lists(store);
    EXPECT_EQ(lists.urlsForListStatus(DACookieList::kKeeplist), (std::vector<std::string>{"kept.example"}));
    EXPECT_EQ(lists.urlsForListStatus(DACookieList::kBlacklist), (std::vector<std::string>{"ads.example"}));
    EXPECT_FALSE(std::filesystem::exists(oldFolder()));
    EXPECT_EQ(ui.messages.back(), "Your data has been successfully migrated.");
}

// With no keeplist table, the error is logged and the keeplist is treated as empty. The blacklist
// still moves and the old folder is removed.
TEST_F(DAMigrationTest, AMissingTableIsAnEmptyList) {
    makeDatabase("CREATE TABLE quillmoor_blacklist (root TEXT, keep INTEGER);"
                 "INSERT INTO quillmoor_blacklist VALUES ('ads.example', 0);");
    qmtest::LogCapture log;
    EXPECT_EQ(migration.migrate().status, DAImportResult::Status::Imported);
    EXPECT_TRUE(log.contains("no such table: quillmoor_keeplist"));
    EXPECT_EQ(DACookieList(store).urlsForListStatus(DACookieList::kBlacklist),
              (std::vector<std::string>{"ads.example"}));
    EXPECT_FALSE(std::filesystem::exists(oldFolder()));
}

// Whatever stops a migration half-way, the old data stays and the user is told.
TEST_F(DAMigrationTest, AFailureKeepsTheOldDataAndSaysSo) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    // Three ways to fail: a file that is no database, a keeplist table with no root column, and a
    // store whose trigger refuses the second entry.
    const std::vector<Case> cases = {
        {"the old database is damaged",
         [this] {
             std::filesystem::create_directories(migration.previousDatabase().parent_path());
             std::ofstream(migration.previousDatabase()) << "this is not a database at all, not even close";
         }},
        {"the old table has no root column",
         [this] {
             makeDatabase("CREATE TABLE quillmoor_keeplist (domain TEXT, keep INTEGER);"
                          "INSERT INTO quillmoor_keeplist VALUES ('a.example', 1);");
         }},
        {"the new store refuses the entries",
         [this] {
             makeDatabase("CREATE TABLE quillmoor_keeplist (root TEXT, keep INTEGER);"
                          "INSERT INTO quillmoor_keeplist VALUES ('a.example', 1), ('b.example', 1);");
             // The trigger refuses only b.example, so a.example is offered first. The empty
             // keeplist checked below shows it was not kept either.
             ASSERT_TRUE(store->connect()->execute(
                 "CREATE TRIGGER refuse BEFORE INSERT ON CookieLists WHEN NEW.kCookieURL = 'b.example' "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no old folder, so one case's database never carries into the next.
        std::filesystem::remove_all(oldFolder());
        c.prepare();
        // The old database's bytes are read before migrating, to prove the failed migration left
        // them unchanged.
        const auto oldBytes = qmtest::readFile(migration.previousDatabase());
        EXPECT_EQ(migration.migrate().status, DAImportResult::Status::Failed);
        EXPECT_EQ(qmtest::readFile(migration.previousDatabase()), oldBytes);
        EXPECT_TRUE(DACookieList(store).urlsForListStatus(DACookieList::kKeeplist).empty());
        EXPECT_EQ(ui.messages.back(), "Your data could not be migrated.");
    }
}

} // namespace
