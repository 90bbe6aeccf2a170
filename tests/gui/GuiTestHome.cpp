/*
 * Builds a throwaway user home and system root for the GUI tests. The root gets desktop entries,
 * stub executables and dpkg records for Chromium and Firefox ESR. The home gets a Chromium
 * profile, a Firefox profiles.ini pointing at the qm.default-esr folder, and the program's plist.
 * The two cookie store fixtures are created at the matching paths, so the add methods write
 * cookies where the program reads them.
 */
#include "GuiTestHome.h"

#include <ctime>
#include <fstream>

namespace qmtest {

GuiTestHome::GuiTestHome() {
    installBrowser("chromium.desktop", "Chromium", "chromium", "156.0.8078.73");
    installBrowser("firefox-esr.desktop", "Firefox ESR", "firefox-esr", "140.5.0esr");
    home_.write(".config/chromium/Default/Preferences", "{}");
    chromium_ =
        std::make_unique<ChromeCookieStoreFixture>(home_.path() / ".config/chromium/Default/Cookies", 24);
    // The relative Path must name the same folder as the Firefox cookie store opened below.
    home_.write(".mozilla/firefox/profiles.ini",
                "[Profile0]\nName=default-esr\nIsRelative=1\nPath=qm.default-esr\nDefault=1\n");
    firefox_ = std::make_unique<FirefoxCookieStoreFixture>(
        home_.path() / ".mozilla/firefox/qm.default-esr/cookies.sqlite", 16);
    // Written under the home, with kServerCommunicationsEnabled set to false.
    home_.write(".config/Quillmoor 2/de.orrindale.quillmoor.plist",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>kServerCommunicationsEnabled</key><false/></dict></plist>\n");
}

void GuiTestHome::installBrowser(const std::string& desktopFile, const std::string& name,
                                 const std::string& executable, const std::string& version) {
    root_.write("usr/share/applications/" + desktopFile, "[Desktop Entry]\nType=Application\nName=" + name +
                                                             "\nExec=/usr/bin/" + executable + " %U\n");
    const auto program = root_.path() / "usr/bin" / executable;
    root_.write("usr/bin/" + executable, "#!/bin/sh\nexit 0\n");
    // Replaces the mode with owner read, write and execute, so the stub script can be run.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The Debian package that installed it, named after its program.
    dpkgStatus_ +=
        "Package: " + executable + "\nStatus: install ok installed\nVersion: " + version + "-1\n\n";
    root_.write("var/lib/dpkg/status", dpkgStatus_);
    // Maps the package to the one file it installed, /usr/bin/<executable>.
    root_.write("var/lib/dpkg/info/" + executable + ".list", "/usr/bin/" + executable + "\n");
}

void GuiTestHome::addChromium(const std::string& host, const std::string& name) {
    ChromeCookieStoreFixture::Row row;
    row.host = host;
    row.name = name;
    // For name "lang" the value is "v-lang".
    row.value = "v-" + name;
    // Expires 86400 seconds after now, converted to the Chromium store's time counted from 1601.
    row.expires = ChromeCookieStoreFixture::since1601(static_cast<double>(std::time(nullptr) + 86400));
    chromium_->add(row);
}

void GuiTestHome::addFirefox(const std::string& host, const std::string& name) {
    FirefoxCookieStoreFixture::Row row(host, name, "v-" + name);
    // Unlike Chromium, the Firefox expiry stays in Unix seconds.
    row.expiry = static_cast<double>(std::time(nullptr) + 86400);
    firefox_->add(row);
}

} // namespace qmtest
