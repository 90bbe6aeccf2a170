#include "ApplicationFinder.h"
#include "PropertyListSerialization.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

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
    FakeMachine() { fs::create_directories(home()); }

    fs::path root() const { return temp_.path() / "root"; }
    fs::path home() const { return temp_.path() / "home"; }
    Environment environment(Environment::Layout layout) const { return Environment(home(), layout, root()); }

    // Writes a file under the root prefix ("/usr/bin/x" -> "<root>/usr/bin/x").
    fs::path writeSystemFile(const std::string& absolute, const std::string& contents) const {
        return temp_.write("root" + absolute, contents);
    }
    fs::path writeScript(const std::string& absolute, const std::string& body) const {
        const fs::path path = writeSystemFile(absolute, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return path;
    }
    // A ".app" or plug-in bundle with an information dictionary.
    fs::path
    writeBundle(const fs::path& bundle, const PropertyList& info,
                PropertyListSerialization::Format format = PropertyListSerialization::Format::XML) const {
        fs::create_directories(bundle / "Contents");
        EXPECT_TRUE(PropertyListSerialization::writeToFile(info, bundle / "Contents/Info.plist", format));
        return bundle;
    }
    fs::path scratch(const std::string& name) const { return temp_.path() / name; }

  private:
    qmtest::TempDir temp_;
};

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

std::size_t lineCount(const fs::path& file) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// macos layout

TEST(ApplicationFinderMac, SearchesTheApplicationFoldersInOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> installed; // bundle folders relative to the temporary folder
        const char* expected;               // relative to the temporary folder; null: not found
    };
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
    for (const auto format :
         {PropertyListSerialization::Format::XML, PropertyListSerialization::Format::Binary}) {
        FakeMachine machine;
        const fs::path app = machine.writeBundle(
            machine.root() / "Applications/Google Chrome.app",
            infoDictionary("30.0.1599.69", "com.google.Chrome", "app", "Google Chrome"), format);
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
        machine.writeSystemFile("/Library/Escape.icns", "outside");
        const ApplicationFinder finder(machine.environment(Environment::Layout::MacOS));
        const auto bundle = finder.bundleAtPath(plugin);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->shortVersionString(), "11.9.900.170");
        EXPECT_EQ(bundle->iconPath.has_value(), c.found);
    }
}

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
    EXPECT_FALSE(finder.bundleAtPath(machine.root() / "Applications/Nothing.app"));
}

// ---------------------------------------------------------------------------
// linux layout

const char* const kChromiumBanner = "Chromium 120.0.6099.224 built on Debian 12.4, running on Debian 12.4";

TEST(ApplicationFinderLinux, FindsAKnownBrowserByItsDesktopFileId) {
    FakeMachine machine;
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
    const fs::path executable =
        machine.writeScript("/usr/bin/chromium", std::string("echo '") + kChromiumBanner + "'");
    const fs::path icon = machine.writeSystemFile("/usr/share/icons/hicolor/48x48/apps/chromium.png", "png");
    machine.writeSystemFile("/usr/share/icons/hicolor/256x256/apps/chromium.png", "png");

    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
    EXPECT_EQ(finder.fullPathForApplication("Chromium"), entry);
    const auto bundle = finder.applicationNamed("Chromium");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->path, entry);
    EXPECT_EQ(bundle->executablePath, executable);
    EXPECT_EQ(bundle->shortVersionString(), "120.0.6099.224");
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
        const fs::path path = environment.dataHome() / "applications" / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << contents;
        return path;
    };
    writeUserEntry("opera.desktop", "[Desktop Entry]\nName=Opera\nType=Application\nHidden=true\n");
    const fs::path userFirefox = writeUserEntry(
        "firefox-esr.desktop", "[Desktop Entry]\nName=My Firefox\nExec=/usr/bin/firefox-esr -P work %u\n");

    const ApplicationFinder finder(environment);
    EXPECT_FALSE(finder.fullPathForApplication("Opera")) << "a hidden entry of the user hides the system's";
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
    machine.writeSystemFile(
        "/usr/share/applications/decoy.desktop",
        "[Desktop Action x]\nName=Midori\n[Desktop Entry]\nName=Decoy\nType=Application\n");
    machine.writeSystemFile("/usr/share/applications/link.desktop",
                            "[Desktop Entry]\nName=Link\nType=Link\n");
    machine.writeSystemFile("/usr/share/applications/noentry.desktop", "Name=Epiphany\n");

    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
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

// How the executable of an entry is found, and that it is run with exactly
// one argument ("--version") and without a shell.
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
        for (const char* program : c.programs) {
            // Answers only when called with exactly "--version"; says which program it is.
            machine.writeScript(program, std::string("[ $# -eq 1 ] && [ \"$1\" = --version ] || exit 2\n"
                                                     "echo \"Chromium 1.") +
                                             std::to_string(std::hash<std::string>{}(program) % 1000) + "\"");
        }
        const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
        // The snap and the flatpak are installs of their own.
        const std::string entry = c.entryFile;
        const char* application = entry == "chromium_chromium.desktop"       ? "Chromium (Snap)"
                                  : entry == "org.chromium.Chromium.desktop" ? "Chromium (Flatpak)"
                                                                             : "Chromium";
        const auto bundle = finder.applicationNamed(application);
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(std::string(application) != "Chromium" && finder.applicationNamed("Chromium"));
        if (c.expectedProgram == nullptr) {
            EXPECT_FALSE(bundle->executablePath);
            EXPECT_FALSE(bundle->shortVersionString());
            continue;
        }
        EXPECT_EQ(bundle->executablePath, machine.root() / fs::path(c.expectedProgram).relative_path());
        EXPECT_EQ(bundle->shortVersionString(),
                  "1." + std::to_string(std::hash<std::string>{}(c.expectedProgram) % 1000));
        EXPECT_FALSE(fs::exists("pwned"));
    }
}

TEST(ApplicationFinderLinux, IconLookup) {
    struct Case {
        std::string iconKey;
        std::vector<const char*> files; // under the root prefix
        const char* expected;           // under the root prefix; null: none
    };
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

TEST(ApplicationFinderVersion, TakesTheFirstTokenThatStartsWithADigit) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {kChromiumBanner, "120.0.6099.224"},
        {"Mozilla Firefox 115.6.0esr\n", "115.6.0esr"},
        {"Google Chrome 120.0.6099.109 \n", "120.0.6099.109"},
        {"v2.0 build\t7\n", "7"},
        {"\n\n  3\n", "3"},
        {"no version here", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(ApplicationFinder::versionFromOutput(output), expected) << output;
    }
}

TEST(ApplicationFinderVersion, OnlyASuccessfulRunsStandardOutputCounts) {
    struct Case {
        const char* what;
        const char* body;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"standard error is not read", "echo 'warning 0.1' >&2\necho 'Tool 4.5'", "4.5"},
        {"standard input is empty", "read line || echo 'Tool 5.0'", "5.0"},
        {"a failing run gives nothing", "echo 'Tool 3.0'\nexit 1", std::nullopt},
        {"output without a version", "echo 'unknown option'", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        const fs::path tool = machine.writeScript("/usr/bin/tool", c.body);
        const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
        EXPECT_EQ(finder.versionOfExecutable(tool), c.expected);
    }
    FakeMachine machine;
    qmtest::LogCapture log;
    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux));
    EXPECT_FALSE(finder.versionOfExecutable(machine.root() / "usr/bin/absent"));
    const fs::path notExecutable = machine.writeSystemFile("/usr/bin/plain", "#!/bin/sh\necho 'Tool 1.0'\n");
    EXPECT_FALSE(finder.versionOfExecutable(notExecutable));
}

TEST(ApplicationFinderVersion, RunsEachExecutableOncePerModificationTime) {
    FakeMachine machine;
    const fs::path runs = machine.scratch("runs");
    const auto script = [&](const std::string& version) {
        return "echo run >> '" + runs.string() + "'\necho 'Mozilla Firefox " + version + "'";
    };
    const fs::path firefox = machine.writeScript("/usr/lib/firefox-esr/firefox-esr", script("115.6.0esr"));
    machine.writeSystemFile("/usr/share/applications/firefox-esr.desktop",
                            "[Desktop Entry]\nType=Application\nName=Firefox ESR\n"
                            "Exec=/usr/lib/firefox-esr/firefox-esr %u\n");
    const Environment environment = machine.environment(Environment::Layout::Linux);

    // Several checks, from separate finders and threads at once, start it once.
    std::vector<std::optional<std::string>> versions(4);
    std::vector<std::thread> threads;
    for (auto& version : versions) {
        threads.emplace_back([&environment, &version] {
            version =
                ApplicationFinder(environment).applicationNamed("Mozilla Firefox")->shortVersionString();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ApplicationFinder(environment).applicationNamed("Mozilla Firefox")->shortVersionString(),
              "115.6.0esr");
    for (const auto& version : versions) {
        EXPECT_EQ(version, "115.6.0esr");
    }
    EXPECT_EQ(lineCount(runs), 1u);

    // An update changes the modification time; the new version is asked for.
    const auto before = fs::last_write_time(firefox);
    std::ofstream(firefox, std::ios::trunc) << "#!/bin/sh\n" << script("128.3.1esr") << "\n";
    fs::last_write_time(firefox, before + std::chrono::hours(1));
    EXPECT_EQ(ApplicationFinder(environment).applicationNamed("Mozilla Firefox")->shortVersionString(),
              "128.3.1esr");
    EXPECT_EQ(ApplicationFinder(environment).versionOfExecutable(firefox), "128.3.1esr");
    EXPECT_EQ(lineCount(runs), 2u);
}

bool processHasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return true;
    }
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(ApplicationFinderVersion, AHangingExecutableIsStoppedWithItsChildren) {
    FakeMachine machine;
    const fs::path childPid = machine.scratch("child.pid");
    // Would answer a version after half a minute; the time-out is far shorter.
    const fs::path hanging = machine.writeScript(
        "/usr/bin/hanging", "sleep 30 &\necho $! > '" + childPid.string() + "'\nwait\necho 'Hanging 1.0'");
    qmtest::LogCapture log;
    const ApplicationFinder finder(machine.environment(Environment::Layout::Linux),
                                   std::chrono::milliseconds(300));
    EXPECT_FALSE(finder.versionOfExecutable(hanging));
    EXPECT_TRUE(log.contains("did not finish"));

    const pid_t sleeper = std::stoi(qmtest::readFile(childPid));
    // The killed child is reaped by whoever adopted it; wait for that, boundedly.
    for (int attempt = 0; attempt < 100 && !processHasEnded(sleeper); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(processHasEnded(sleeper)) << "the executable's own children are stopped too";
}

// The machine's own Debian browsers, when they are installed.
TEST(ApplicationFinderLinux, RealDebianBrowsers) {
    const std::vector<std::tuple<const char*, const char*, const char*>> browsers = {
        {"/usr/bin/chromium", "Chromium", "chromium"},
        {"/usr/bin/firefox-esr", "Mozilla Firefox", "firefox-esr"},
    };
    qmtest::TempDir home;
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
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version->front())));
    }
    if (!checked) {
        GTEST_SKIP() << "neither /usr/bin/chromium nor /usr/bin/firefox-esr is installed";
    }
}

} // namespace
