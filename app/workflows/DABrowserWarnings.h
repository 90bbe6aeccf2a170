#pragma once

#include "DABrowserInstallationObject.h"
#include "UserInterface.h"

#include <functional>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// The warnings about outdated and unsafe web browsers shown once after the
// start: outdated ones are disabled and the user is offered their download
// pages; unsafe ones (a critical update exists) are named with their update
// addresses, unless the preference or a remembered answer says not to.
class DABrowserWarnings {
  public:
    static constexpr const char* kCheckInsecureBrowsers = "kCheckInsecureBrowsers";
    static constexpr const char* kDontWarnAboutInsecureBrowsers = "kDontWarnAboutInsecureBrowsers";
    // The public software site whose search page is opened for an outdated browser.
    static constexpr const char* kDownloadSite = "https://repology.org/projects/?search=";

    using Records = std::vector<cookies::DABrowserInstallationObjectPtr>;
    // Opens an address (the workspace by default).
    using Opener = std::function<bool(const std::string&)>;

    // The interface and the defaults must outlive the object.
    DABrowserWarnings(UserInterface& ui, cookies::UserDefaults& defaults, Opener opener = {});

    // `_checkWebBrowserVersions`: nothing unless the main window is visible.
    void checkWebBrowserVersions(const Records& outdated, const Records& insecure, bool mainWindowVisible);

    // The informative texts of the two alerts.
    static std::string outdatedText(const Records& outdated);
    static std::string insecureText(const Records& insecure);
    // The download page of an application.
    static std::string downloadPage(const std::string& applicationName);

  private:
    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    Opener opener_;
};

} // namespace quillmoor
