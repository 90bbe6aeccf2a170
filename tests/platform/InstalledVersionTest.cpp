/*
 * Exercises two version sources: the dpkg status database with its per-package file lists, read
 * under a temporary directory that serves as the file system root, and the InstalledVersion
 * parsers and locators for snap metadata, Flatpak AppStream data, Chromium user data and Firefox
 * profiles. Each parser is checked with text alone; each locator is checked against files written
 * into a scratch home and root.
 */
#include "InstalledVersion.h"
#include "DebianPackages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using cookies::DebianPackages;
using cookies::Environment;
using cookies::InstalledVersion;

namespace fs = std::filesystem;

namespace {

// The cases show an epoch before the colon, a revision after the last hyphen and a '+' suffix all
// being dropped: "1:115.6.0esr-1~deb12u1" loses "1:" and "-1~deb12u1" and leaves "115.6.0esr". An
// empty upstream part, as in "1:-1", and an empty string give nothing.
TEST(DebianPackages, UpstreamVersion) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1:115.6.0esr-1~deb12u1", "115.6.0esr"},
        {"156.0.8078.149-1~deb12u1", "156.0.8078.149"},
        {"4:22.12.3-1", "22.12.3"},
        {"2.5.3-1", "2.5.3"},
        {"6.4.2+dfsg-10", "6.4.2"},
        {"1.2+ds1-3", "1.2"},
        {"3.0", "3.0"},             // a native package has no revision
        {"1.0-beta-2", "1.0-beta"}, // only the last hyphen starts the revision
        {"1:-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [debian, expected] : cases) {
        EXPECT_EQ(DebianPackages::upstreamVersion(debian), expected) << debian;
    }
}

TEST(DebianPackages, InstalledVersionsAndOwners) {
    qmtest::TempDir temp;
    // The root is the temporary directory itself, so the database lives at
    // temp/var/lib/dpkg/status.
    const Environment environment(temp.path() / "home", Environment::Layout::Linux, temp.path());
    const DebianPackages packages(environment);
    // Nothing has been written yet, so there is no status file to read.
    EXPECT_FALSE(packages.installedVersion("chromium")) << "no database";

    // The chromium stanza has a description whose continuation lines start with a space, one of
    // them " Version: 0.0", which must not count as the field; extra blank lines follow it. The
    // last stanza puts Version before Status, has no closing blank line and ends in CRLF.
    const fs::path status = temp.write(
        "var/lib/dpkg/status", "Package: chromium\nStatus: install ok installed\n"
                               "Description: a browser\n long text\n .\n Version: 0.0\n"
                               "Version: 156.0.8078.149-1~deb12u1\n\n\n"
                               "Package: falkon\nStatus: deinstall ok config-files\nVersion: 22.12.1-2\n\n"
                               "Package: qutebrowser\nVersion: 2.5.3-1\nStatus: install ok installed\r\n");
    // The real Version field wins over the indented continuation line.
    EXPECT_EQ(packages.installedVersion("chromium"), "156.0.8078.149-1~deb12u1");
    EXPECT_EQ(packages.installedVersion("qutebrowser"), "2.5.3-1")
        << "fields in any order, the last stanza too";
    // A "deinstall ok config-files" status does not count as installed.
    EXPECT_FALSE(packages.installedVersion("falkon")) << "only configuration files are left";
    EXPECT_FALSE(packages.installedVersion("konqueror"));

    // An upgrade rewrites the database: the new version is read.
    temp.write("var/lib/dpkg/status",
               "Package: chromium\nStatus: install ok installed\nVersion: 157.0.1-1\n");
    // Moving the modification time five seconds ahead makes the rewrite differ from the first
    // write by timestamp, even on a file system with coarse times.
    fs::last_write_time(status, fs::last_write_time(status) + std::chrono::seconds(5));
    EXPECT_EQ(packages.installedVersion("chromium"), "157.0.1-1");

    // Each info/<package>.list file holds one installed path per line.
    temp.write("var/lib/dpkg/info/chromium.list", "/.\n/usr/bin\n/usr/bin/chromium\n");
    temp.write("var/lib/dpkg/info/chromium-common.list", "/usr/share/applications/chromium.desktop\n");
    // chromium-common owns the first path and is also the first candidate, so it is the expected
    // answer although chromium owns the second path.
    EXPECT_EQ(packages.ownerOf({"/usr/share/applications/chromium.desktop", "/usr/bin/chromium"},
                               {"chromium-common", "chromium"}),
              "chromium-common");
    // Only chromium's list has this path, so the second candidate is found.
    EXPECT_EQ(packages.ownerOf({"/usr/bin/chromium"}, {"chromium-common", "chromium"}), "chromium");
    // "/usr/bin/chrom" is a prefix of a listed line but not a whole line.
    EXPECT_FALSE(packages.ownerOf({"/usr/bin/chrom"}, {"chromium"})) << "whole lines only";
    // A candidate with a relative path and one differing only in case both find no owner.
    EXPECT_FALSE(packages.ownerOf({"/usr/bin/chromium"}, {"../info/chromium", "Chromium"}))
        << "no list outside the database";
}

TEST(InstalledVersion, Files) {
    struct Case {
        const char* what;
        // Every parser takes the text and returns an optional version, so one function pointer
        // type serves all cases.
        std::optional<std::string> (*parse)(std::string_view);
        std::string text;
        std::optional<std::string> expected;
    };
    // Snap takes only the unindented version key and strips quotes. AppStream reads the first
    // release element only, so a first release without a version gives nothing instead of falling
    // through to the second. A version must start with a digit, contain no space or control
    // character and stay short: a '1' plus 64 zeros is too long.
    const std::vector<Case> cases = {
        {"snap, quoted", &InstalledVersion::fromSnapYaml, "name: chromium\nversion: '157.0.1'\n", "157.0.1"},
        {"snap, plain", &InstalledVersion::fromSnapYaml, "version: 128.0esr\nsummary: x\n", "128.0esr"},
        {"snap, nested keys do not count", &InstalledVersion::fromSnapYaml,
         "apps:\n  x:\n    version: 2\nversion: \"3.1\"\n", "3.1"},
        {"snap, no version", &InstalledVersion::fromSnapYaml, "name: x\n", std::nullopt},
        {"AppStream, first release", &InstalledVersion::fromAppStream,
         "<releases>\n  <release version='128.5.0' date='2026-01-01'>\n  <description/></release>\n"
         "  <release version=\"128.4.0\"/>\n</releases>",
         "128.5.0"},
        {"AppStream, attribute after another", &InstalledVersion::fromAppStream,
         "<releases><release\n type=\"stable\"\n version = \"43.1\"/></releases>", "43.1"},
        {"AppStream, no version attribute", &InstalledVersion::fromAppStream,
         "<release date=\"2026\" urgency=\"high\"/><release version=\"2\"/>", std::nullopt},
        {"AppStream, not a version", &InstalledVersion::fromAppStream, "<release version=\"latest\"/>",
         std::nullopt},
        {"AppStream, open quote", &InstalledVersion::fromAppStream, "<release version=\"1.0", std::nullopt},
        {"compatibility.ini", &InstalledVersion::fromCompatibilityIni,
         "[Compatibility]\nLastVersion=153.9.0_20261201093000/20261201093000\nLastOSABI=Linux_x86_64-gcc3\n",
         "153.9.0"},
        {"compatibility.ini, other section", &InstalledVersion::fromCompatibilityIni,
         "[Other]\nLastVersion=1.0_x\n[Compatibility]\nLastOSABI=x\n", std::nullopt},
        {"plain text with a line end", &InstalledVersion::plausible, " 156.0.8078.149\n", "156.0.8078.149"},
        {"text with spaces", &InstalledVersion::plausible, "156 beta", std::nullopt},
        {"text without a digit first", &InstalledVersion::plausible, "v2.5.3", std::nullopt},
        {"a control character", &InstalledVersion::plausible, "1.0\x1b[31m", std::nullopt},
        {"too long", &InstalledVersion::plausible, "1" + std::string(64, '0'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parse(c.text), c.expected) << c.what;
    }
}

TEST(InstalledVersion, ReadsTheFilesOfTheirPlaces) {
    qmtest::TempDir temp;
    // Here the root is temp/root, so snap metadata is read from
    // root/snap/<name>/current/meta/snap.yaml.
    const Environment environment(temp.path() / "home", Environment::Layout::Linux, temp.path() / "root");
    temp.write("root/snap/firefox/current/meta/snap.yaml", "version: 150.0.2-1\n");
    EXPECT_EQ(InstalledVersion::ofSnap(environment, "firefox"), "150.0.2-1");
    // A name containing path components is refused even though the file it would reach exists.
    EXPECT_FALSE(InstalledVersion::ofSnap(environment, "../snap/firefox"));
    EXPECT_FALSE(InstalledVersion::ofSnap(environment, "chromium"));

    const fs::path installation = temp.path() / "home/.local/share/flatpak";
    // The file goes under app/<id>/current/active/files/share/appdata, named <id>.appdata.xml.
    temp.write("home/.local/share/flatpak/app/org.gnome.Epiphany/current/active/files/share/appdata/"
               "org.gnome.Epiphany.appdata.xml",
               "<component><releases><release version=\"47.2\"/></releases></component>");
    EXPECT_EQ(InstalledVersion::ofFlatpak(installation, "org.gnome.Epiphany"), "47.2")
        << "the older appdata name";
    EXPECT_FALSE(InstalledVersion::ofFlatpak(installation, "org.mozilla.firefox"));

    // Chromium's user data directory keeps the bare version in a file named "Last Version".
    temp.write("home/.config/chromium/Last Version", "156.0.8078.149");
    EXPECT_EQ(InstalledVersion::ofChromiumUserData(temp.path() / "home/.config/chromium"), "156.0.8078.149");
    // CRLF line ends still let the LastVersion line be found.
    temp.write("home/.mozilla/firefox/x.default/compatibility.ini",
               "[Compatibility]\r\nLastVersion=153.9.0_20261201093000/20261201093000\r\n");
    EXPECT_EQ(InstalledVersion::ofFirefoxProfile(temp.path() / "home/.mozilla/firefox/x.default"), "153.9.0");
    EXPECT_FALSE(InstalledVersion::ofFirefoxProfile(temp.path() / "home/.mozilla/firefox/absent"));
}

} // namespace
