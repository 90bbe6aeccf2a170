/*
 * Checks FileOwnership::replaceableByOthers. It answers nullopt when only the user or root could
 * replace a program, and otherwise a message that names the path at fault in double quotes and
 * says why. Each case builds its tree inside a fresh temporary folder through its make function.
 * The loop then checks that the answer contains both the named path and the reason text. Cases
 * that chown, or that need a root-owned folder, run only when the effective user is root.
 */
#include "FileOwnership.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

using cookies::FileOwnership;
namespace fs = std::filesystem;

namespace {

// Sets a mode as it is, past the umask.
void setMode(const fs::path& path, unsigned mode) {
    // perm_options::replace sets every permission bit to exactly mode, so 01777 also sets the
    // sticky bit.
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

// A program only its owner may change, in folders made with mode 0755.
fs::path program(const fs::path& folder, const std::string& relative) {
    // The parents are set to 0755 walking upward from the file's folder, stopping before folder
    // itself, so the temporary folder's own mode is never touched. For "quillmoor" the parent is
    // folder, and the loop does nothing.
    const auto file = folder / relative;
    fs::create_directories(file.parent_path());
    for (auto up = file.parent_path(); up != folder; up = up.parent_path()) {
        setMode(up, 0755);
    }
    std::ofstream(file) << "#!/bin/sh\n";
    setMode(file, 0755);
    return file;
}

} // namespace

// Each row names the folder or file expected in the answer, or nothing when the answer must be
// nullopt.
TEST(FileOwnershipTest, WhoCouldReplaceAProgram) {
    struct Case {
        const char* what;
        // Makes the place under the folder; answers the program's path.
        std::function<fs::path(const fs::path&)> make;
        // The place named in the answer, relative to the folder; empty: no reason.
        const char* named;
        // Text the answer must contain besides the quoted path.
        const char* reason;
        // Set for rows that chown, or that depend on the temporary folder belonging to root; these
        // rows are skipped for other users.
        bool onlyForRoot;
    };
    // A group-writable 0775 folder counts as writable by others, as does one further up the path
    // or the program's own mode.
    const std::vector<Case> cases = {
        {"only the user can change it",
         [](const fs::path& folder) { return program(folder, "bin/quillmoor"); }, "", "", false},
        {"its folder is writable by everyone",
         [](const fs::path& folder) {
             const auto file = program(folder, "open/quillmoor");
             setMode(folder / "open", 0777);
             return file;
         },
         "open", "can be written by other users (mode 0777)", false},
        {"its folder is writable by the group",
         [](const fs::path& folder) {
             const auto file = program(folder, "team/quillmoor");
             setMode(folder / "team", 0775);
             return file;
         },
         "team", "can be written by other users (mode 0775)", false},
        {"a folder further up is writable by everyone",
         [](const fs::path& folder) {
             const auto file = program(folder, "shared/bin/quillmoor");
             setMode(folder / "shared", 0777);
             return file;
         },
         "shared", "can be written by other users (mode 0777)", false},
        {"the program itself is writable by everyone",
         [](const fs::path& folder) {
             const auto file = program(folder, "quillmoor");
             setMode(file, 0777);
             return file;
         },
         "quillmoor", "can be written by other users (mode 0777)", false},
        {"there is no program", [](const fs::path& folder) { return folder / "gone/quillmoor"; },
         "gone/quillmoor", "cannot be examined", false},
        // Only root can give a folder away.
        {"its folder belongs to another user",
         [](const fs::path& folder) {
             const auto file = program(folder, "theirs/quillmoor");
             // A failed chown is recorded as a failure, but the path is still returned so that the
             // row's checks run.
             if (::chown((folder / "theirs").c_str(), 65534, 65534) != 0) {
                 ADD_FAILURE() << "chown failed";
             }
             return file;
         },
         "theirs", "not to you or root", true},
        // Like "/tmp": others may add files but not replace root's or the user's.
        {"a folder with the sticky bit that root owns",
         [](const fs::path& folder) {
             const auto file = program(folder, "sticky/bin/quillmoor");
             // Running as root, the temporary folder and this sticky folder belong to root, so
             // nothing is reported.
             setMode(folder / "sticky", 01777);
             return file;
         },
         "", "", true},
        {"a folder with the sticky bit that another user owns",
         [](const fs::path& folder) {
             const auto file = program(folder, "sticky/bin/quillmoor");
             setMode(folder / "sticky", 01777);
             if (::chown((folder / "sticky").c_str(), 65534, 65534) != 0) {
                 ADD_FAILURE() << "chown failed";
             }
             return file;
         },
         "sticky", "not to you or root", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Root-only rows are skipped here without counting as failures.
        if (c.onlyForRoot && ::geteuid() != 0) {
            continue;
        }
        qmtest::TempDir folder;
        const auto why = FileOwnership::replaceableByOthers(c.make(folder.path()));
        // An empty named means nullopt is expected; on failure, streaming *why prints the
        // unexpected reason.
        if (*c.named == 0) {
            EXPECT_FALSE(why.has_value()) << *why;
            continue;
        }
        ASSERT_TRUE(why.has_value());
        // The whole path under the temporary folder must appear between double quotes, not just
        // its last component.
        EXPECT_NE(why->find("\"" + (folder.path() / c.named).string() + "\""), std::string::npos) << *why;
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    }
}

// A relative path gets an answer saying there is no absolute path, instead of nullopt.
TEST(FileOwnershipTest, ARelativePathIsNoAnswer) {
    const auto why = FileOwnership::replaceableByOthers("bin/quillmoor");
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("no absolute path"), std::string::npos);
}
