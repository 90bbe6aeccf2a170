/*
 * Checks that every file and folder the program writes into its data folder ends up readable only
 * by its owner. Each case builds a fresh Home under umask 022 and lets one writer put its files
 * there. The writers are the start-up step, the application store, the log, backups, the data key,
 * atomic writes, the cookie filter, or older modes loosened with leftOpen. The loop then checks
 * that the named paths exist and that notPrivate reports nothing, while any connection held in
 * Written.keepOpen stays alive. A second test plants two snapshot folders and checks that a start
 * removes the one whose process number cannot be running and keeps the current process's.
 */
#include "DAAppDelegate.h"
#include "DAApplicationStore.h"
#include "DADataKey.h"
#include "DAStoreBackup.h"
#include "FileSystem.h"
#include "Log.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>
#include <memory>

using namespace quillmoor;
using qmtest::permissionsOf;
namespace fs = std::filesystem;

namespace {

// A home folder as a user with the usual umask (022) has it, before the
// program first starts there.
struct Home {
    // Declared first so the umask is in force before the temporary home or any later member makes
    // files, and it is restored only after they are destroyed in reverse order.
    qmtest::ScopedUmask umask{022};
    qmtest::TempDir home;
    cookies::Environment environment{home.path(), cookies::Environment::Layout::Linux};
    // Initialised from environment, so it must stay declared after it, since members are built in
    // declaration order.
    fs::path data = environment.programDataFolder();
    cookies::UserDefaults defaults{home.path() / "prefs.plist"};
    wftest::ScriptedInterface ui;

    // The program's first step at every start.
    bool start() { return DAAppDelegate(ui, defaults, environment).createApplicationSupportDirectory(); }

    // A file or folder (made when missing) and the folders above it in the
    // data folder as an earlier version left them: readable by everyone.
    fs::path leftOpen(const std::string& relative, bool folder = false) {
        const auto path = data / relative;
        if (folder) {
            fs::create_directories(path);
        } else if (!fs::exists(path)) {
            // home.write takes a path relative to the home folder, so the data path is made
            // relative first; an existing file keeps its contents and only has its mode reset.
            home.write(path.lexically_relative(home.path()).string(), "cookie values");
        }
        // Walks from the path up to and including the data folder itself, stopping at its parent;
        // for "Scripts" it sets data/Scripts to 0755 and then data to 0755.
        for (auto at = path; at != data.parent_path(); at = at.parent_path()) {
            ::chmod(at.c_str(), fs::is_directory(at) ? 0755 : 0644);
        }
        return path;
    }
};

// What a writer made: the paths that must be there, and what must stay open
// while they are checked (SQLite removes -wal and -shm with its last connection).
struct Written {
    std::vector<fs::path> paths;
    // Type-erased so any owner, here a database connection, can be held until the loop's checks
    // finish.
    std::shared_ptr<void> keepOpen;
};

// Every path in the data folder that is not owner-only: folders must be 0700,
// files 0600. Symbolic links are not expected there.
std::vector<std::string> notPrivate(const fs::path& data) {
    std::vector<std::string> found;
    const auto check = [&](const fs::path& path) {
        // symlink_status keeps a link from being taken for the folder it points to.
        const bool folder = fs::is_directory(fs::symlink_status(path));
        const auto mode = permissionsOf(path);
        // An unreadable mode gives an empty optional, which differs from both expected values and
        // is reported as 0.
        if (mode != (folder ? 0700u : 0600u)) {
            // Entries read like "Scripts 755", relative to the data folder; the data folder itself
            // shows as ".".
            found.push_back(fmt::format("{} {:o}", path.lexically_relative(data).string(), mode.value_or(0)));
        }
    };
    // The data folder is checked by itself, since the recursive walk yields only what is inside
    // it.
    check(data);
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        check(entry.path());
    }
    return found;
}

TEST(ProgramDataPrivacyTest, EverythingInTheDataFolderIsTheOwnersOnly) {
    const struct {
        const char* what;
        // Each writer gets the fresh Home and returns what it made; EXPECT failures inside it are
        // reported under the case's trace.
        std::function<Written(Home&)> write;
    } cases[] = {
        {"first start",
         [](Home& h) {
             EXPECT_TRUE(h.start());
             return Written{{h.data, h.data / "Scripts"}, nullptr};
         }},
        {"application store with its journal files",
         [](Home& h) {
             EXPECT_TRUE(h.start());
             auto store = DAApplicationStore::open(h.data);
             EXPECT_TRUE(store);
             // Null when the store failed to open, so the next check fails instead of
             // dereferencing.
             std::shared_ptr<cookies::SQLiteDatabase> connection = store ? store->connect() : nullptr;
             EXPECT_TRUE(connection && connection->execute("INSERT INTO CookieLists (kCookieURL, "
                                                           "kCookieStatus) VALUES ('example.com', 1)"));
             const auto file = h.data / DAApplicationStore::kFileName;
             // Returning the connection keeps it open, so SQLite's -wal and -shm files still exist
             // when the loop checks them.
             return Written{{file, file.string() + "-wal", file.string() + "-shm"}, connection};
         }},
        {"store opened without the start in a folder of its own",
         [](Home& h) {
             // No start() runs here, so opening the store has to make the data folder owner-only
             // on its own.
             const auto store = DAApplicationStore::open(h.data);
             EXPECT_TRUE(store);
             return Written{{h.data / DAApplicationStore::kFileName}, nullptr};
         }},
        {"store files of an earlier version, tightened when the store opens",
         [](Home& h) {
             const auto store = DAApplicationStore::open(h.data);
             EXPECT_TRUE(store);
             std::shared_ptr<cookies::SQLiteDatabase> connection = store ? store->connect() : nullptr;
             EXPECT_TRUE(connection && connection->execute("INSERT INTO CookieLists (kCookieURL, "
                                                           "kCookieStatus) VALUES ('example.com', 1)"));
             Written written{{}, connection};
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 // The connection has already written, so these files exist and leftOpen only
                 // loosens their modes, and the data folder's, to 0644 and 0755.
                 written.paths.push_back(h.leftOpen(std::string(DAApplicationStore::kFileName) + suffix));
             }
             // Confirms the loosening took before the second open is asked to undo it.
             EXPECT_EQ(permissionsOf(written.paths.front()), 0644u);
             EXPECT_TRUE(DAApplicationStore::open(h.data));
             return written;
         }},
        {"log file",
         [](Home& h) {
             EXPECT_TRUE(h.start());
             const auto file = h.data / "Quillmoor.log";
             {
                 const qmtest::LogCapture quiet;
                 // The log goes to a file in the data folder only for this block, while the
                 // capture is held.
                 cookies::Log::setLogFile(file);
                 cookies::Log::message("ProgramDataPrivacyTest", "a line");
                 cookies::Log::setLogFile({});
             }
             return Written{{file}, nullptr};
         }},
        {"store backups",
         [](Home& h) {
             EXPECT_TRUE(h.start());
             const auto store = h.home.write("profile/Cookies", "cookie values");
             h.home.write("profile/Cookies-wal", "cookie values");
             h.home.write("flash/site.example/settings.sol", "cookie values");
             const qmtest::LogCapture quiet;
             DADataKey key(h.data, nullptr);
             DAStoreBackup backup(h.data / "Store Backups", key);
             // backUp returns an optional folder; as the expected paths show, the Cookies file is
             // backed up together with its -wal file, and a folder source keeps its tree below the
             // returned folder.
             const auto file = backup.backUp("Chromium", store);
             const auto folder = backup.backUp("Adobe Flash Player", h.home.path() / "flash");
             EXPECT_TRUE(file && folder);
             if (!file || !folder) {
                 // An empty Written still lets the loop run the privacy check without
                 // dereferencing a missing result.
                 return Written{};
             }
             return Written{{*file / "Cookies.sealed", *file / "Cookies-wal.sealed",
                             *folder / "flash/site.example/settings.sol.sealed"},
                            nullptr};
         }},
        {"data key file, made where no keyring answers",
         [](Home& h) {
             const qmtest::LogCapture quiet;
             DADataKey key(h.data, nullptr);
             EXPECT_TRUE(key.prepare()) << key.problem();
             return Written{{h.data / DADataKey::kFileName}, nullptr};
         }},
        {"file written atomically, as the definitions are",
         [](Home& h) {
             EXPECT_TRUE(h.start());
             // Whatever file finally holds this name must be 0600 like the rest.
             EXPECT_TRUE(cookies::FileSystem::writeAtomically(h.data / "Filter.dat", std::string("rules")));
             return Written{{h.data / "Filter.dat"}, nullptr};
         }},
        {"cookie filter",
         [](Home& h) {
             cookies::DACookieFilter::Options options;
             options.environment = h.environment;
             options.defaults = &h.defaults;
             options.modules = [] { return std::vector<cookies::DABrowserInstancePtr>{}; };
             options.shippedDefinitions = h.home.path() / "none.dat";
             options.httpClient = std::make_shared<cookies::HTTPClient>(fs::path());
             // serverSettings is optional, so it is given a value first and then switched off.
             options.serverSettings = cookies::DAGlobalDeletionCount::Settings{};
             options.serverSettings->enabled = false;
             const cookies::DACookieFilter filter(options);
             // Only the filter's own folder is checked to exist; building the filter is all that
             // happens here.
             return Written{{filter.applicationSupportDirectory()}, nullptr};
         }},
        {"installation of an earlier version, tightened at start",
         [](Home& h) {
             Written written;
             for (const char* folder :
                  {"", "Scripts", "Plug-Ins", "Store Backups/2024-01-01T00-00-00.000Z/Chromium"}) {
                 written.paths.push_back(h.leftOpen(folder, true));
             }
             for (const char* file :
                  {"Quillmoor.sqlite", "Quillmoor.sqlite-wal", "Quillmoor.log", "Quillmoor.log.old",
                   "Store Backups/2024-01-01T00-00-00.000Z/Chromium/Cookies"}) {
                 written.paths.push_back(h.leftOpen(file));
             }
             EXPECT_EQ(permissionsOf(h.data), 0755u);
             // The start must tighten every one of the loosened folders and files.
             EXPECT_TRUE(h.start());
             return written;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Home per case gives each writer an empty home under umask 022; written is declared
        // after it, so the connection closes before the temporary folder goes.
        Home home;
        const auto written = c.write(home);
        for (const auto& path : written.paths) {
            EXPECT_TRUE(fs::exists(path)) << path;
        }
        // An empty list means every entry is owner-only; on failure each offender is printed with
        // its mode.
        EXPECT_EQ(notPrivate(home.data), std::vector<std::string>{});
    }
}

// Store snapshots hold cookie values and history; what a killed run left in
// the data folder goes at the next start, a running process's stays.
TEST(ProgramDataPrivacyTest, AStartSweepsTheSnapshotsOfEndedRuns) {
    Home home;
    ASSERT_TRUE(home.start());
    // No process has a number this high (the kernel's limit is 4194304).
    const auto ended = home.leftOpen("Snapshots/snapshot-999999999-a1b2c3/Cookies");
    // The test's own process number, so this snapshot belongs to a process that is still running.
    const auto running = home.leftOpen(fmt::format("Snapshots/snapshot-{}-d4e5f6/Cookies", ::getpid()));
    ASSERT_TRUE(home.start());
    // The whole snapshot folder of the ended run must be gone, not just the file inside it.
    EXPECT_FALSE(fs::exists(ended.parent_path()));
    EXPECT_TRUE(fs::exists(running));
}

} // namespace
