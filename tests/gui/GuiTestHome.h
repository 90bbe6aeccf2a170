#pragma once

#include "ChromeCookieStoreFixture.h"
#include "FirefoxCookieStoreFixture.h"
#include "TestSupport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qmtest {

// A user's home with an installed Chromium and Firefox whose cookie stores
// hold the cookies a test gives, and the program's preferences with the
// maker's services off.
class GuiTestHome {
  public:
    GuiTestHome();

    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& root() const { return root_.path(); }
    ChromeCookieStoreFixture& chromium() { return *chromium_; }
    FirefoxCookieStoreFixture& firefox() { return *firefox_; }
    // A cookie that expires tomorrow.
    void addChromium(const std::string& host, const std::string& name);
    void addFirefox(const std::string& host, const std::string& name);

  private:
    void installBrowser(const std::string& desktopFile, const std::string& name,
                        const std::string& executable, const std::string& version);

    TempDir home_;
    TempDir root_;
    std::string dpkgStatus_;
    std::unique_ptr<ChromeCookieStoreFixture> chromium_;
    std::unique_ptr<FirefoxCookieStoreFixture> firefox_;
};

} // namespace qmtest
