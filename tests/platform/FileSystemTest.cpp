/*
 * Checks the privacy helpers of cookies::FileSystem. These create owner-only folders and files,
 * tighten a tree's permissions, and write files atomically with permissions chosen from the folder
 * and any existing file. A file size limit must make copies and writes fail without leaving
 * partial files. Tests fix the umask with ScopedUmask and read modes back through permissionsOf,
 * so the expected modes don't depend on the process umask. Each case works in its own TempDir.
 */
#include "FileSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

using cookies::FileSystem;
using qmtest::permissionsOf;
namespace fs = std::filesystem;

namespace {

// ASSERT_EQ inside a void helper returns only from this helper, not from the calling test.
void setPermissions(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A new folder ends up 0700 whatever the umask, even 0277, which would take the owner's write bit.
// An existing folder loses its group and other bits: 0755 and 0770 both become 0700. A 0500 folder
// stays 0500, so owner bits are never added.
TEST(FileSystemPrivacyTest, MakePrivateDirectory) {
    const struct {
        const char* what;
        mode_t umask;
        std::optional<mode_t> existing; // a folder already there, with these permissions
        mode_t expected;
    } cases[] = {
        {"new folder under the usual umask", 022, std::nullopt, 0700},
        {"new folder under an open umask", 0, std::nullopt, 0700},
        {"new folder under a umask that takes the owner's write", 0277, std::nullopt, 0700},
        {"existing folder readable by everyone", 022, 0755, 0700},
        {"existing folder open to its group", 022, 0770, 0700},
        {"existing private folder the owner cannot write keeps that", 022, 0500, 0500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir home;
        const auto folder = home.path() / "Quillmoor 2";
        if (c.existing) {
            fs::create_directory(folder);
            setPermissions(folder, *c.existing);
        }
        {
            // The umask applies only inside this block, so permissionsOf and the reset below run
            // under the process umask.
            const qmtest::ScopedUmask mask(c.umask);
            EXPECT_EQ(FileSystem::makePrivateDirectory(folder), std::error_code());
        }
        EXPECT_EQ(permissionsOf(folder), c.expected);
        setPermissions(folder, 0700);
    }
}

// Only the last component is made private. The missing parents get the usual mode, 0777 minus
// umask 022, which is 0755.
TEST(FileSystemPrivacyTest, MakePrivateDirectoryMakesMissingParentsAsUsual) {
    qmtest::TempDir home;
    const qmtest::ScopedUmask mask(022);
    const auto folder = home.path() / ".local/share/Quillmoor 2";
    EXPECT_EQ(FileSystem::makePrivateDirectory(folder), std::error_code());
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(folder.parent_path()), 0755u);
}

// A regular file in the way returns not_a_directory, and the file's mode is left at 0644.
TEST(FileSystemPrivacyTest, MakePrivateDirectoryRefusesAFile) {
    qmtest::TempDir home;
    const auto file = home.write("Quillmoor 2", "not a folder");
    setPermissions(file, 0644);
    EXPECT_EQ(FileSystem::makePrivateDirectory(file), std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(permissionsOf(file), 0644u);
}

// A symbolic link at the path is refused with too_many_symbolic_link_levels, and the folder it
// points to keeps 0755.
TEST(FileSystemPrivacyTest, MakePrivateDirectoryRefusesALink) {
    qmtest::TempDir home;
    const auto outside = home.path() / "outside";
    fs::create_directory(outside);
    setPermissions(outside, 0755);
    fs::create_directory_symlink(outside, home.path() / "Store Backups");
    EXPECT_EQ(FileSystem::makePrivateDirectory(home.path() / "Store Backups"),
              std::make_error_code(std::errc::too_many_symbolic_link_levels));
    EXPECT_EQ(permissionsOf(outside), 0755u) << "the folder it points to is left as it is";
}

// Each entry's expected mode is its earlier mode with group and other bits cleared: 0755 to 0700,
// 0666 to 0600, 0444 to 0400. Owner bits stay as they were, including a missing write bit.
TEST(FileSystemPrivacyTest, TightenPrivateTreeKeepsOwnerBitsAndLeavesLinksAlone) {
    qmtest::TempDir home;
    const auto outside = home.write("outside/secret", "not ours to change");
    setPermissions(outside, 0644);
    setPermissions(home.path() / "outside", 0755);

    const auto root = home.path() / "data";
    const struct {
        const char* path; // under root
        bool folder;
        mode_t before;
        mode_t after;
    } entries[] = {
        {"", true, 0755, 0700},
        {"Quillmoor.log", false, 0644, 0600},
        {"Scripts", true, 0775, 0700},
        {"Scripts/run.sh", false, 0755, 0700},
        {"Store Backups/run/Chromium", true, 0755, 0700},
        {"Store Backups/run/Chromium/Cookies", false, 0666, 0600},
        {"Store Backups/run/Chromium/read-only", false, 0444, 0400},
    };
    for (const auto& e : entries) {
        if (e.folder) {
            fs::create_directories(root / e.path);
        } else {
            home.write(fs::path("data") / e.path, "x");
        }
    }
    // Both links point outside root. Tightening must not follow them, so their targets keep 0644
    // and 0755.
    fs::create_symlink(outside, root / "link to a file");
    fs::create_directory_symlink(home.path() / "outside", root / "link to a folder");
    for (const auto& e : entries) {
        setPermissions(root / e.path, e.before);
    }

    EXPECT_TRUE(FileSystem::tightenPrivateTree(root));
    for (const auto& e : entries) {
        EXPECT_EQ(permissionsOf(root / e.path), e.after) << e.path;
    }
    // Neither a linked file nor a linked folder is followed.
    EXPECT_EQ(permissionsOf(outside), 0644u);
    EXPECT_EQ(permissionsOf(home.path() / "outside"), 0755u);

    // A root that does not exist counts as success.
    EXPECT_TRUE(FileSystem::tightenPrivateTree(home.path() / "missing"));
}

// With umask 0 a new file still gets 0600 and is empty. An existing file keeps both its contents
// and its 0644 mode. A missing parent folder makes the call fail, and the folder is not created.
TEST(FileSystemPrivacyTest, CreatePrivateFile) {
    qmtest::TempDir home;
    const qmtest::ScopedUmask mask(0);
    const auto file = home.path() / "Quillmoor.sqlite";
    EXPECT_TRUE(FileSystem::createPrivateFile(file));
    EXPECT_EQ(permissionsOf(file), 0600u);
    EXPECT_EQ(fs::file_size(file), 0u);

    // Something already there is left as it is.
    const auto kept = home.write("kept", "contents");
    setPermissions(kept, 0644);
    EXPECT_TRUE(FileSystem::createPrivateFile(kept));
    EXPECT_EQ(qmtest::readFile(kept), "contents");
    EXPECT_EQ(permissionsOf(kept), 0644u);

    EXPECT_FALSE(FileSystem::createPrivateFile(home.path() / "missing/file"));
}

// Without ownerOnly, a new file follows its folder: 0600 in a 0700 folder, and 0644 in a 0755
// folder under umask 022. A replaced file keeps its old mode. With ownerOnly the result is 0600
// whatever existed before.
TEST(FileSystemPrivacyTest, AtomicWritePermissions) {
    const struct {
        const char* what;
        mode_t folder;
        std::optional<mode_t> existing; // a file being replaced, with these permissions
        bool ownerOnly;
        mode_t expected;
    } cases[] = {
        {"new file in a private folder", 0700, std::nullopt, false, 0600},
        {"new file in a shared folder", 0755, std::nullopt, false, 0644},
        {"replaced file keeps its permissions in a private folder", 0700, 0640, false, 0640},
        {"replaced file keeps its permissions in a shared folder", 0755, 0600, false, 0600},
        // Files holding cookie values: an export over a file curl made.
        {"owner-only new file in a shared folder", 0755, std::nullopt, true, 0600},
        {"owner-only file replacing a readable one", 0755, 0644, true, 0600},
        {"owner-only file replacing a writable one", 0755, 0666, true, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir home;
        const qmtest::ScopedUmask mask(022);
        const auto folder = home.path() / "folder";
        fs::create_directory(folder);
        setPermissions(folder, c.folder);
        const auto file = folder / "Filter.dat";
        if (c.existing) {
            home.write("folder/Filter.dat", "old");
            setPermissions(file, *c.existing);
        }
        // writeAtomically returns an error code, so ASSERT_FALSE means the write succeeded.
        ASSERT_FALSE(FileSystem::writeAtomically(file, "new", 3, c.ownerOnly));
        EXPECT_EQ(qmtest::readFile(file), "new");
        EXPECT_EQ(permissionsOf(file), c.expected);
    }
}

} // namespace

namespace {

// A disk that fills up part-way through a write: the copy and the atomic
// write answer the system's own reason and leave no partial file behind (a
// partial copy would pass for a backup and keep the disk full).
TEST(FileSystemWriteFailureTest, AFailedWriteLeavesNothingAndSaysWhy) {
    qmtest::TempDir home;
    // 256 KiB is four times the 64 KiB limit below, so both writes must fail part-way through.
    const std::string big(256 * 1024, 'x');
    const auto source = home.write("Cookies", big);
    const auto copy = home.path() / "copy" / "Cookies";
    fs::create_directory(copy.parent_path());
    const auto written = home.path() / "export.sif2";
    std::error_code copied;
    std::error_code wrote;
    {
        // The limit lasts only for this block, so the calls after it run without a limit.
        const qmtest::ScopedFileSizeLimit limit(64 * 1024);
        copied = FileSystem::copyFile(source, copy);
        wrote = FileSystem::writeAtomically(written, big.data(), big.size(), true);
    }
    EXPECT_EQ(copied, std::make_error_code(std::errc::file_too_large)) << copied.message();
    EXPECT_EQ(wrote, std::make_error_code(std::errc::file_too_large)) << wrote.message();
    EXPECT_TRUE(fs::is_empty(copy.parent_path()));
    // Neither the target nor the temporary file of the atomic write is left.
    std::vector<std::string> names;
    // The listing must hold only the source and the copy folder. Neither the export nor any
    // temporary file of the atomic write may remain.
    for (const auto& entry : fs::directory_iterator(home.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Cookies", "copy"}));

    // Without the limit both succeed; the copy is complete and the owner's only.
    ASSERT_FALSE(FileSystem::copyFile(source, copy));
    EXPECT_EQ(qmtest::readFile(copy), big);
    EXPECT_EQ(permissionsOf(copy), 0600u);
    // Copying onto an existing target fails with file_exists instead of overwriting it.
    EXPECT_EQ(FileSystem::copyFile(source, copy), std::make_error_code(std::errc::file_exists));
    ASSERT_FALSE(FileSystem::writeAtomically(written, big.data(), big.size(), true));
    EXPECT_EQ(permissionsOf(written), 0600u);
}

} // namespace
