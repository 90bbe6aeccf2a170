/*
 * Exercises cookies::ApplicationFinder against a fake machine built in a temporary folder. Each
 * test writes bundles, desktop entries, scripts and package records under a root prefix and a home
 * folder. It then builds an Environment with a macOS or Linux layout and asks the finder for a
 * path or an ApplicationBundle by display name. On macOS, Contents/Info.plist supplies version,
 * identifier, icon and executable. On Linux, a desktop entry supplies them, and the version comes
 * from package, snap or flatpak records. Fake programs are shell scripts that write a marker file
 * when started, proving the finder never runs them.
 */
#include "ApplicationFinder.h"
#include "PropertyListSerialization.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>

using cookies::ApplicationBundle;
using cookies::ApplicationFinder;
using cookies::Environment;
using cookies::PropertyList;
using cookies::PropertyListSerialization;

namespace fs = std::filesystem;

namespace {

// A fake machine: a root prefix and a home folder in one temporary folder.
class FakeMachine {
  public:
    // Only the home folder is created here; the root prefix holds just what a test writes under
    // it.
    FakeMachine() { fs::create_directories(home()); }

    fs::path root() const { return temp_.path() / "root"; }
    fs::path home() const { return temp_.path() / "home"; }
    // The layout is passed explicitly, so both search rules are tested on any host. The third
    // argument makes every absolute system path resolve under root() instead of the real file
    // system.
    Environment environment(Environment::Layout layout) const { return Environment(home(), layout, root()); }

    // Writes a file under the root prefix ("/usr/bin/x" -> "<root>/usr/bin/x").
    fs::path writeSystemFile(const std::string& absolute, const std::string& contents) const {
        // The absolute path is appended as text after "root", which is why callers pass paths that
        // start with /.
        return temp_.write("root" + absolute, contents);
    }
    fs::path writeScript(const std::string& absolute, const std::string& body) const {
        // The shebang plus owner execute permission make the script startable, so a finder that
        // ran it would leave whatever trace its body writes.
        const fs::path path = writeSystemFile(absolute, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return path;
    }
    // A ".app" or plug-in bundle with an information dictionary.
    fs::path
    writeBundle(const fs::path& bundle, const PropertyList& info,
                PropertyListSerialization::Format format = PropertyListSerialization::Format::XML) const {
        // Only Contents is created; Resources or MacOS files come from separate writeSystemFile
        // calls, so each test controls which of them exist.
        fs::create_directories(bundle / "Contents");
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(PropertyListSerialization::writeToFile(info, bundle / "Contents/Info.plist", format));
        return bundle;
    }
    // Relative to the temporary folder itself, so names starting root/ or home/ land in the fake
    // root or home.
    fs::path scratch(const std::string& name) const { return temp_.path() / name; }

  private:
    qmtest::TempDir temp_;
};

// Icon and executable keys are set only when given, so tests can also cover bundles that lack
// them.
PropertyList infoDictionary(const std::string& version, const std::string& identifier,
                            const std::string& icon = {}, const std::string& executable = {}) {
    PropertyList info = PropertyList::dictionary();
    info.set("CFBundleShortVersionString", version);
    info.set("CFBundleIdentifier", identifier);
    if (!icon.empty()) {
        info.set("CFBundleIconFile", icon);
    }
    if (!executable.empty()) {
        info.set("CFBundleExecutable", executable);
    }
    return info;
}

// ---------------------------------------------------------------------------
// macos layout

TEST(ApplicationFinderMac, SearchesTheApplicationFoldersInOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> installed; // bundle folders relative to the temporary folder
        const char* expected;               // relative to the temporary folder; null: not found
    };
    // The fourth row pins the search order, with the system folder beating the user's. The last
    // row writes a plain file named like a bundle, which must not be taken for one.
    const std::vector<Case> cases = {
        {"system applications", {"root/Applications/Safari.app"}, "root/Applications/Safari.app"},
        {"utilities", {"root/Applications/Utilities/Safari.app"}, "root/Applications/Utilities/Safari.app"},
        {"user applications", {"home/Applications/Safari.app"}, "home/Applications/Safari.app"},
        {"system before user",
         {"home/Applications/Safari.app", "root/Applications/Safari.app"},
         "root/Applications/Safari.app"},
        {"a file is no bundle", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        for (const auto& folder : c.installed) {
            fs::create_directories(machine.scratch(folder));
        }
        // The empty installed list is how the last row signals that a file, not a folder, is
        // placed at the bundle path.
        if (c.installed.empty()) {
            machine.writeSystemFile("/Applications/Safari.app", "not a folder");
        }
        const ApplicationFinder finder(machine.environment(Environment::Layout::MacOS));
        const auto found = finder.fullPathForApplication("Safari");
        if (c.expected == nullptr) {
            EXPECT_FALSE(found);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, machine.scratch(c.expected));
        }
    }
}

TEST(ApplicationFinderMac, ReadsInfoIconAndExecutableInBothFormats) {
    // The same dictionary, written once as XML and once in binary form, must read back
    // identically.
    for (const auto format :
         {PropertyListSerialization::Format::XML, PropertyListSerialization::Format::Binary}) {
        FakeMachine machine;
        const fs::path app = machine.writeBundle(
            machine.root() / "Applications/Google Chrome.app",
            infoDictionary("30.0.1599.69", "com.google.Chrome", "app", "Google Chrome"), format);
        // The icon key app gets .icns appended and resolves under Contents/Resources; the
        // executable key resolves under Contents/MacOS.
        machine.writeSystemFile("/Applications/Google Chrome.app/Contents/Resources/app.icns", "icns");
        machine.writeSystemFile("/Applications/Google Chrome.app/Contents/MacOS/Google Chrome", "binary");

        const ApplicationFinder finder(machine.environment(Environment::Layout::MacOS));
        const auto bundle = finder.applicationNamed("Google Chrome");
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->path, app);
        EXPECT_EQ(bundle->shortVersionString(), "30.0.1599.69");
        EXPECT_EQ(bundle->bundleIdentifier(), "com.google.Chrome");
        EXPECT_EQ(bundle->iconPath, app / "Contents/Resources/app.icns");
        EXPECT_EQ(bundle->executablePath, app / "Contents/MacOS/Google Chrome");
    }
}

TEST(ApplicationFinderMac, IconFileNames) {
    struct Case {
        const char* iconKey;
        const char* fileOnDisk;
        bool found;
    };
    // Each row installs one file in Resources and says whether the icon key must resolve to it.
    const std::vector<Case> cases = {
        {"Player", "Player.icns", true},    // no extension: ".icns" is added
        {"Player.png", "Player.png", true}, // an extension is kept
        {"Player.png", "Player.png.icns", false}, {"Missing", "Other.icns", false},
        {"../../Escape", "Escape.icns", false}, // names stay inside the bundle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconKey);
        FakeMachine machine;
        const fs::path plugin = machine.writeBundle(
            machine.root() / "Library/Internet Plug-Ins/Flash Player.plugin",
            infoDictionary("11.9.900.170", "com.macromedia.Flash Player.plugin", c.iconKey));
        machine.writeSystemFile(
            std::string("/Library/Internet Plug-Ins/Flash Player.plugin/Contents/Resources/") + c.fileOnDisk,
            "image");
        // Files called Escape.icns exist both inside Resources and higher up, yet the ../../ row
        // expects no icon at all.
        machine.writeSystemFile("/Library/Escape.icns", "outside");
        const ApplicationFinder finder(machine.environment(Environment::Layout::MacOS));
        // bundleAtPath reads a bundle at a given path directly, without the application-folder
        // search.
        const auto bundle = finder.bundleAtPath(plugin);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->shortVersionString(), "11.9.900.170");
        EXPECT_EQ(bundle->iconPath.has_value(), c.found);
    }
}

// Bare.app has no Contents folder and Broken.app has an unparseable Info.plist. Both still yield a
// bundle whose info is an empty dictionary and whose version is absent.
TEST(ApplicationFinderMac, MissingOrBrokenInfoGivesAnEmptyDictionary) {
    FakeMachine machine;
    fs::create_directories(machine.root() / "Applications/Bare.app");
    machine.writeSystemFile("/Applications/Broken.app/Contents/Info.plist", "not a property list");
    qmtest::LogCapture log;
    const ApplicationFinder finder(machine.environment(Environment::Layout::MacOS));
    for (const char* name : {"Bare", "Broken"}) {
        const auto bundle = finder.applicationNamed(name);
        ASSERT_TRUE(bundle) << name;
        EXPECT_TRUE(bundle->info.isDictionary());
        EXPECT_FALSE(bundle->shortVersionString());
    }
    // A path with nothing on disk yields no bundle, unlike a folder without a readable Info.plist.
    EXPECT_FALSE(finder.bundleAtPath(machine.root() / "Applications/Nothing.app"));
}

// ---------------------------------------------------------------------------
// linux layout

TEST(ApplicationFinderLinux, FindsAKnownBrowserByItsDesktopFileId) {
    FakeMachine machine;
    // The entry also holds a translated Name and an action group with its own Name and Exec. Only
    // the untranslated keys of the [Desktop Entry] group may be used. The executable is the first
    // Exec token, /usr/bin/chromium, with the %U field code dropped.
    const fs::path entry = machine.writeSystemFile("/usr/share/applications/chromium.desktop",
                                                   "[Desktop Entry]\n"
                                                   "Version=1.0\n"
                                                   "Name=Chromium Web Browser\n"
                                                   "Name[de]=Chromium-Webbrowser\n"
                                                   "Exec=/usr/bin/chromium %U\n"
                                                   "Icon=chromium\n"
                                                   "Type=Application\n"
                                                   "\n"
                                                   "[Desktop Action new-window]\n"
                                                   "Name=New Window\n"
                                                   "Exec=/usr/bin/chromium --new-window\n");
    const fs::path executable = machine.writeScript("/usr/bin/chromium", "exit 0");
    // Icons of two sizes are installed and the 48x48 one is expected, so that size wins over
    // 256x256.
    const fs::path icon = machine.writeSystemFile("/usr/share/icons/hicolor/48x48/apps/chromium.png", "png");
    machine.writeSystemFile("/usr/share/icons/hicolor/256x256/apps/chromium.png", "png");

    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
    // This display name is mapped to the desktop file id chromium. That id, the file name without
    // .desktop, also becomes the bundle identifier, while bundleName comes from the Name key.
    EXPECT_EQ(finder.fullPathForApplication("Chromium"), entry);
    const auto bundle = finder.applicationNamed("Chromium");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->path, entry);
    EXPECT_EQ(bundle->executablePath, executable);
    EXPECT_FALSE(bundle->shortVersionString()) << "no package records it";
    EXPECT_EQ(bundle->bundleIdentifier(), "chromium");
    EXPECT_EQ(bundle->bundleName(), "Chromium Web Browser");
    EXPECT_EQ(bundle->iconPath, icon);
}

TEST(ApplicationFinderLinux, TheUsersEntriesComeFirstAndCanHideTheSystems) {
    FakeMachine machine;
    const Environment environment = machine.environment(Environment::Layout::Linux);
    machine.writeSystemFile("/usr/share/applications/opera.desktop",
                            "[Desktop Entry]\nName=Opera\nExec=opera %U\nType=Application\n");
    machine.writeSystemFile(
        "/usr/share/applications/firefox-esr.desktop",
        "[Desktop Entry]\nName=Firefox ESR\nExec=/usr/bin/firefox-esr %u\nType=Application\n");
    const auto writeUserEntry = [&](const std::string& file, const std::string& contents) {
        // User entries live under the environment's data home. Their applications folder is
        // searched before the system's, and a file there shadows a system file of the same name.
        const fs::path path = environment.dataHome() / "applications" / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << contents;
        return path;
    };
    // Hidden=true in the user's copy hides the system entry of the same file name, even though the
    // system copy is a valid application.
    writeUserEntry("opera.desktop", "[Desktop Entry]\nName=Opera\nType=Application\nHidden=true\n");
    const fs::path userFirefox = writeUserEntry(
        "firefox-esr.desktop", "[Desktop Entry]\nName=My Firefox\nExec=/usr/bin/firefox-esr -P work %u\n");

    const ApplicationFinder finder(environment);
    EXPECT_FALSE(finder.fullPathForApplication("Opera")) << "a hidden entry of the user hides the system's";
    // The user's firefox-esr.desktop has no Type key and a different Name, yet it still replaces
    // the system one for this display name.
    EXPECT_EQ(finder.fullPathForApplication("Mozilla Firefox"), userFirefox);
}

TEST(ApplicationFinderLinux, ABrowserInstalledWhileRunningIsFound) {
    FakeMachine machine;
    const fs::path folder = machine.root() / "usr/share/applications";
    machine.writeSystemFile("/usr/share/applications/vim.desktop",
                            "[Desktop Entry]\nName=Vim\nType=Application\n");
    // An applications folder that has not changed for a while: its entries are remembered.
    fs::last_write_time(folder, fs::last_write_time(folder) - std::chrono::hours(1));
    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
    // This first lookup runs while the folder looks unchanged, so its empty result is what gets
    // remembered. Writing the new entry updates the folder's modification time, and the second
    // lookup on the same finder must notice and rescan.
    EXPECT_FALSE(finder.fullPathForApplication("Opera"));

    const fs::path opera = machine.writeSystemFile("/usr/share/applications/opera.desktop",
                                                   "[Desktop Entry]\nName=Opera\nType=Application\n");
    EXPECT_EQ(finder.fullPathForApplication("Opera"), opera);
}

TEST(ApplicationFinderLinux, OtherNamesMatchTheEntrysNameIgnoringCase) {
    FakeMachine machine;
    const fs::path falkon =
        machine.writeSystemFile("/usr/share/applications/org.kde.falkon.desktop",
                                "[Desktop Entry]\nName=Falkon\nExec=falkon %u\nType=Application\n");
    // None of these may match by name. decoy's matching Name sits in an action group before
    // [Desktop Entry], link has Type=Link, and noentry has no group header. A known browser name
    // without any entry on the fake machine is not found either.
    machine.writeSystemFile(
        "/usr/share/applications/decoy.desktop",
        "[Desktop Action x]\nName=Midori\n[Desktop Entry]\nName=Decoy\nType=Application\n");
    machine.writeSystemFile("/usr/share/applications/link.desktop",
                            "[Desktop Entry]\nName=Link\nType=Link\n");
    machine.writeSystemFile("/usr/share/applications/noentry.desktop", "Name=Epiphany\n");

    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
    // Names without a known desktop file id are matched against the entry's Name ignoring case, so
    // fALKON finds the entry named Falkon.
    EXPECT_EQ(finder.fullPathForApplication("fALKON"), falkon);
    const auto bundle = finder.applicationNamed("Falkon");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "org.kde.falkon");
    EXPECT_FALSE(bundle->executablePath) << "falkon is not installed in the fake root";
    EXPECT_FALSE(bundle->shortVersionString());
    for (const char* name : {"Midori", "Link", "Epiphany", "Google Chrome"}) {
        EXPECT_FALSE(finder.fullPathForApplication(name)) << name;
    }
}

// How the executable of an entry is found; it is never run.
TEST(ApplicationFinderLinux, ExecLines) {
    struct Case {
        const char* what;
        const char* entryFolder;
        const char* entryFile;
        const char* extraKeys;
        std::string exec;
        std::vector<const char*> programs; // fake programs installed under the root prefix
        const char* expectedProgram;       // under the root prefix; null: none
    };
    // The rows pin how Exec is resolved. A bare name is searched in /usr/local/bin before /usr/bin
    // under the root. A double-quoted path is taken literally, shell characters included. A
    // leading env with VAR=value words is skipped. A flatpak entry maps to the launcher named
    // after X-Flatpak rather than to the flatpak binary. A relative path, an unclosed quote or a
    // zero byte in the name gives no executable.
    const std::vector<Case> cases = {
        {"bare name on the search path",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         "chromium %U",
         {"/usr/bin/chromium"},
         "/usr/bin/chromium"},
        {"/usr/local/bin before /usr/bin",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         "chromium %U",
         {"/usr/bin/chromium", "/usr/local/bin/chromium"},
         "/usr/local/bin/chromium"},
        {"quoted path with spaces and shell characters",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         "\"/opt/my browser;$(touch pwned)/run\" --class=x %U",
         {"/opt/my browser;$(touch pwned)/run"},
         "/opt/my browser;$(touch pwned)/run"},
        {"snap entry started through env",
         "/var/lib/snapd/desktop/applications",
         "chromium_chromium.desktop",
         "",
         "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/chromium_chromium.desktop "
         "/snap/bin/chromium %U",
         {"/snap/bin/chromium"},
         "/snap/bin/chromium"},
        {"flatpak entry uses the exported launcher",
         "/var/lib/flatpak/exports/share/applications",
         "org.chromium.Chromium.desktop",
         "X-Flatpak=org.chromium.Chromium\n",
         "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=chromium --file-forwarding "
         "org.chromium.Chromium @@u %U @@",
         {"/usr/bin/flatpak", "/var/lib/flatpak/exports/bin/org.chromium.Chromium"},
         "/var/lib/flatpak/exports/bin/org.chromium.Chromium"},
        {"program not installed",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         "chromium %U",
         {},
         nullptr},
        {"relative path",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         "bin/chromium %U",
         {"/bin/chromium"},
         nullptr},
        {"open quote",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         "\"/usr/bin/chromium %U",
         {"/usr/bin/chromium"},
         nullptr},
        // Cut at the zero, the name would reach /usr/bin/chromium.
        {"zero byte in the program's name",
         "/usr/share/applications",
         "chromium.desktop",
         "",
         std::string("chromium\0/../x %U", 17),
         {"/usr/bin/chromium"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        machine.writeSystemFile(std::string(c.entryFolder) + "/" + c.entryFile,
                                std::string("[Desktop Entry]\nType=Application\nName=Chromium\n") +
                                    c.extraKeys + "Exec=" + c.exec + "\n");
        const fs::path ran = machine.scratch("ran");
        for (const char* program : c.programs) {
            // Each fake program appends its own path to the ran file and prints a version, so any
            // execution leaves a trace for the check below.
            machine.writeScript(program, "echo \"$0\" >> '" + ran.string() + "'\necho 'Chromium 1.0'");
        }
        const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
        // The snap and the flatpak are installs of their own.
        const std::string entry = c.entryFile;
        // Snap and flatpak installs get display names of their own, and the check after the lookup
        // makes sure such an entry is not also returned for the plain name.
        const char* application = entry == "chromium_chromium.desktop"       ? "Chromium (Snap)"
                                  : entry == "org.chromium.Chromium.desktop" ? "Chromium (Flatpak)"
                                                                             : "Chromium";
        const auto bundle = finder.applicationNamed(application);
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(std::string(application) != "Chromium" && finder.applicationNamed("Chromium"));
        EXPECT_FALSE(bundle->shortVersionString()) << "nothing installed records a version";
        // On failure the message shows which programs ran, read from the ran file.
        EXPECT_FALSE(fs::exists(ran)) << qmtest::readFile(ran);
        // pwned is looked for relative to the current directory, where a shell expanding the
        // quoted Exec path would have created it.
        EXPECT_FALSE(fs::exists("pwned"));
        if (c.expectedProgram == nullptr) {
            EXPECT_FALSE(bundle->executablePath);
            continue;
        }
        // Expected paths are absolute and are rebased under the fake root through relative_path,
        // e.g. /snap/bin/chromium becomes <root>/snap/bin/chromium.
        EXPECT_EQ(bundle->executablePath, machine.root() / fs::path(c.expectedProgram).relative_path());
    }
}

TEST(ApplicationFinderLinux, IconLookup) {
    struct Case {
        std::string iconKey;
        std::vector<const char*> files; // under the root prefix
        const char* expected;           // under the root prefix; null: none
    };
    // An absolute Icon path is used only if that file exists. A bare name is looked up in the
    // hicolor theme, where 48x48 beats 128x128 and a scalable SVG also counts, and in pixmaps with
    // any extension. A name that already has an extension is matched as is, and other names in the
    // theme folder never match. The final key is built with length 26, so its zero byte and .svg
    // stay in the string and must prevent a match.
    const std::vector<Case> cases = {
        {"/opt/browser/logo.png", {"/opt/browser/logo.png"}, "/opt/browser/logo.png"},
        {"/opt/browser/missing.png", {}, nullptr},
        {"web",
         {"/usr/share/icons/hicolor/128x128/apps/web.png", "/usr/share/icons/hicolor/48x48/apps/web.png"},
         "/usr/share/icons/hicolor/48x48/apps/web.png"},
        {"web",
         {"/usr/share/icons/hicolor/scalable/apps/web.svg"},
         "/usr/share/icons/hicolor/scalable/apps/web.svg"},
        {"web", {"/usr/share/pixmaps/web.xpm"}, "/usr/share/pixmaps/web.xpm"},
        {"web.png", {"/usr/share/pixmaps/web.png"}, "/usr/share/pixmaps/web.png"},
        {"web", {"/usr/share/icons/hicolor/48x48/apps/other.png"}, nullptr},
        {std::string("/opt/browser/logo.png\0.svg", 26), {"/opt/browser/logo.png"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconKey);
        FakeMachine machine;
        machine.writeSystemFile("/usr/share/applications/web.desktop",
                                std::string("[Desktop Entry]\nType=Application\nName=Web\nIcon=") +
                                    c.iconKey + "\n");
        for (const char* file : c.files) {
            machine.writeSystemFile(file, "image");
        }
        // A new finder per row, so no remembered folder contents carry over between rows.
        const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
        const auto bundle = finder.applicationNamed("Web");
        ASSERT_TRUE(bundle);
        if (c.expected == nullptr) {
            EXPECT_FALSE(bundle->iconPath);
        } else {
            EXPECT_EQ(bundle->iconPath, machine.root() / fs::path(c.expected).relative_path());
        }
    }
}

// Where each kind of install records its version; the executables, which
// would answer "--version", are never run.
TEST(ApplicationFinderLinux, VersionsComeFromWhatInstalledTheBrowser) {
    // A dpkg status file with four records: an unrelated package, two installed browser packages,
    // and one left only in the config-files state.
    const std::string status = "Package: vim\nStatus: install ok installed\nVersion: 2:9.0.1378-2\n\n"
                               "Package: chromium\nStatus: install ok installed\nArchitecture: amd64\n"
                               "Version: 156.0.8078.149-1~deb12u1\n\n"
                               "Package: epiphany-browser\nStatus: install ok installed\nVersion: 43.1-1\n\n"
                               "Package: falkon\nStatus: deinstall ok config-files\nVersion: 22.12.1-2\n";
    struct Case {
        const char* what;
        const char* application;
        const char* entry;                        // under the root prefix
        std::string entryText;                    // "[Desktop Entry]" keys
        const char* program;                      // under the root prefix
        std::map<std::string, std::string> files; // more files under the root prefix
        std::optional<std::string> expected;
    };
    // Versions lose the package revision: 156.0.8078.149-1~deb12u1 is reported as 156.0.8078.149
    // and 43.1-1 as 43.1. A package counts only if its .list file holds the program's path, even
    // under another name, and its status is installed. The snap version is the top-level version
    // key of snap.yaml, not the nested app key, and the flatpak version comes from the first
    // release in the metainfo.
    const std::vector<Case> cases = {
        {"a package owns the entry",
         "Chromium",
         "/usr/share/applications/chromium.desktop",
         "Name=Chromium\nExec=/usr/bin/chromium %U\n",
         "/usr/bin/chromium",
         {{"/var/lib/dpkg/info/chromium.list",
           "/.\n/usr\n/usr/bin/chromium\n/usr/share/applications/chromium.desktop\n"}},
         "156.0.8078.149"},
        {"the package's name is not the entry's",
         "GNOME Web",
         "/usr/share/applications/org.gnome.Epiphany.desktop",
         "Name=Web\nExec=epiphany %U\n",
         "/usr/bin/epiphany",
         {{"/var/lib/dpkg/info/epiphany-browser.list", "/usr/bin/epiphany\n"}},
         "43.1"},
        {"a package of that name that does not hold the files",
         "Chromium",
         "/usr/share/applications/chromium.desktop",
         "Name=Chromium\nExec=/usr/bin/chromium %U\n",
         "/usr/bin/chromium",
         {{"/var/lib/dpkg/info/chromium.list", "/usr/share/doc/chromium\n"}},
         std::nullopt},
        {"a package removed but for its configuration",
         "Falkon",
         "/usr/share/applications/org.kde.falkon.desktop",
         "Name=Falkon\nExec=falkon %u\n",
         "/usr/bin/falkon",
         {{"/var/lib/dpkg/info/falkon.list", "/usr/bin/falkon\n"}},
         std::nullopt},
        {"a snap",
         "Chromium (Snap)",
         "/var/lib/snapd/desktop/applications/chromium_chromium.desktop",
         "Name=Chromium\nX-SnapInstanceName=chromium\nExec=env BAMF_DESKTOP_FILE_HINT=x /snap/bin/chromium "
         "%U\n",
         "/snap/bin/chromium",
         {{"/snap/chromium/current/meta/snap.yaml",
           "name: chromium\nversion: '157.0.8100.12'\napps:\n  chromium:\n    version: 1\n"}},
         "157.0.8100.12"},
        {"a flatpak",
         "Chromium (Flatpak)",
         "/var/lib/flatpak/exports/share/applications/org.chromium.Chromium.desktop",
         "Name=Chromium\nX-Flatpak=org.chromium.Chromium\nExec=/usr/bin/flatpak run org.chromium.Chromium\n",
         "/var/lib/flatpak/exports/bin/org.chromium.Chromium",
         {{"/var/lib/flatpak/app/org.chromium.Chromium/current/active/files/share/metainfo/"
           "org.chromium.Chromium.metainfo.xml",
           "<component><releases>\n<release date=\"2026-11-02\" version=\"155.0.7990.1\"/>\n"
           "<release version=\"154.0.1\"/></releases></component>\n"}},
         "155.0.7990.1"},
        {"nothing records it",
         "Mozilla Firefox",
         "/usr/share/applications/firefox-esr.desktop",
         "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n",
         "/usr/lib/firefox-esr/firefox-esr",
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        machine.writeSystemFile("/var/lib/dpkg/status", status);
        machine.writeSystemFile(c.entry, "[Desktop Entry]\nType=Application\n" + c.entryText);
        const fs::path ran = machine.scratch("ran");
        // Every program writes ran when started and prints a different version, so running it
        // would both leave ran behind and give a wrong expected value.
        machine.writeScript(c.program, "echo ran > '" + ran.string() + "'\necho 'Browser 1.0'");
        for (const auto& [file, text] : c.files) {
            machine.writeSystemFile(file, text);
        }
        const auto bundle = ApplicationFinder(machine.environment(Environment::Layout::Linux))
                                .applicationNamed(c.application);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->shortVersionString(), c.expected);
        EXPECT_FALSE(fs::exists(ran)) << "the browser was run";
    }
}

// An entry names a program to start: one another user owns is not read, in
// the user's folders nor in the system's (where root's are).
TEST(ApplicationFinderLinux, EntriesOfOtherUsersAreSkipped) {
    // Giving a file to another uid with chown needs root privileges, so without them the test is
    // skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    FakeMachine machine;
    const Environment environment = machine.environment(Environment::Layout::Linux);
    const fs::path system = machine.writeSystemFile("/usr/share/applications/chromium.desktop",
                                                    "[Desktop Entry]\nType=Application\nName=Chromium\n");
    const fs::path user = environment.dataHome() / "applications/firefox-esr.desktop";
    fs::create_directories(user.parent_path());
    std::ofstream(user) << "[Desktop Entry]\nType=Application\nName=Firefox ESR\n";
    // Both the system entry and the user's entry are handed to the same other uid and gid; neither
    // may then be read.
    ASSERT_EQ(::chown(system.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
    qmtest::LogCapture log;
    const ApplicationFinder finder(environment);
    EXPECT_FALSE(finder.fullPathForApplication("Chromium"));
    EXPECT_FALSE(finder.fullPathForApplication("Mozilla Firefox"));
    EXPECT_FALSE(finder.bundleAtPath(system));
    // The refusal is logged, and the log must contain the words "not to you".
    EXPECT_TRUE(log.contains("not to you"));

    // Once the system entry belongs to root again it must be accepted. The folder's time is moved
    // 3 seconds forward so the folder counts as changed and its entries are read again, rather
    // than the earlier refusal being reused.
    ASSERT_EQ(::chown(system.c_str(), 0, 0), 0);
    fs::last_write_time(system.parent_path(),
                        fs::last_write_time(system.parent_path()) + std::chrono::seconds(3));
    EXPECT_EQ(ApplicationFinder(environment).fullPathForApplication("Chromium"), system)
        << "root's system entry";
}

// Two entries carry this name, and neither counts. kfmclient.desktop is an Application but not the
// accepted desktop file id, and org.kde.konqueror.desktop is a Service. Only konqbrowser.desktop,
// added afterwards, is accepted.
TEST(ApplicationFinderLinux, KonquerorIsItsBrowserEntryOnly) {
    FakeMachine machine;
    machine.writeSystemFile("/usr/share/applications/kfmclient.desktop",
                            "[Desktop Entry]\nType=Application\nName=Konqueror\nExec=kfmclient openURL %u\n");
    machine.writeSystemFile("/usr/share/applications/org.kde.konqueror.desktop",
                            "[Desktop Entry]\nType=Service\nName=Konqueror\n");
    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
    EXPECT_FALSE(finder.fullPathForApplication("Konqueror"));
    const fs::path browser = machine.writeSystemFile("/usr/share/applications/konqbrowser.desktop",
                                                     "[Desktop Entry]\nType=Application\nName=Konqueror\n"
                                                     "Exec=konqueror\n");
    // A fresh finder is built after the new entry is written, so the earlier empty result cannot
    // be reused.
    EXPECT_EQ(ApplicationFinder(machine.environment(Environment::Layout::Linux))
                  .fullPathForApplication("Konqueror"),
              browser);
}

// The machine's own Debian browsers, when they are installed.
TEST(ApplicationFinderLinux, RealDebianBrowsers) {
    // Each tuple gives a program path, a display name and the expected identifier; a row is
    // checked only when that program exists on this machine.
    const std::vector<std::tuple<const char*, const char*, const char*>> browsers = {
        {"/usr/bin/chromium", "Chromium", "chromium"},
        {"/usr/bin/firefox-esr", "Mozilla Firefox", "firefox-esr"},
    };
    qmtest::TempDir home;
    // Root prefix / makes the finder read the real system, while the home is an empty temporary
    // folder, so no personal entries can interfere.
    const ApplicationFinder finder(Environment(home.path(), Environment::Layout::Linux, "/"));
    bool checked = false;
    for (const auto& [program, name, identifier] : browsers) {
        if (!fs::exists(program)) {
            continue;
        }
        checked = true;
        SCOPED_TRACE(name);
        const auto bundle = finder.applicationNamed(name);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->bundleIdentifier(), identifier);
        ASSERT_TRUE(bundle->executablePath);
        EXPECT_TRUE(fs::exists(*bundle->executablePath));
        const auto version = bundle->shortVersionString();
        ASSERT_TRUE(version);
        // Only the first character is checked, because the installed package version differs
        // between machines.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version->front())));
    }
    // The skip is reported only when neither program exists, so a machine with one browser still
    // counts as a real check.
    if (!checked) {
        GTEST_SKIP() << "neither /usr/bin/chromium nor /usr/bin/firefox-esr is installed";
    }
}

} // namespace
