#pragma once

#include "ApplicationFinder.h"
#include "DABrowserInstallationObject.h"
#include "DABrowserInstance.h"
#include "Environment.h"
#include "PropertyList.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// Whether a browser is installed and recent enough to be supported, and
// which installed browsers are outdated or known to be insecure.
//
// A bundle that does not tell its version (no CFBundleShortVersionString, or
// on Linux nothing installed or in the profile that records one) is taken as supported, with
// no actual version: nothing is known against it, and refusing the browser
// would hide its cookies. For the same reason it is never listed as insecure.
class DABrowserInstallation {
  public:
    // Minimum versions from the library configuration (kBrowserSupport).
    explicit DABrowserInstallation(Environment environment = Environment::current());
    // Minimum versions from `browserSupport`, a dictionary from browser name
    // to version string.
    DABrowserInstallation(Environment environment, PropertyList browserSupport);

    // Compares version texts from the left: runs of digits by their numeric
    // value, other characters by character code. -1 when a orders before b,
    // 0 when equal, 1 after. A missing a is equal to anything; a missing b
    // orders before any a.
    static int compareBundleVersion(const std::optional<std::string>& a, const std::optional<std::string>& b);

    // The check: finds the application by its whole name, else by the first
    // word of the name that is found (not for a known install of a product,
    // "Chromium (Flatpak)", which only its own entries stand for); with an override path (a system path,
    // taken under the environment's root prefix) reads that bundle instead,
    // and answers nothing when it does not exist. Nothing when not installed.
    // `profileVersion` is asked only when the installation records no version.
    DABrowserInstallationObjectPtr
    statusForWebBrowserNamed(const std::string& name,
                             const std::optional<std::filesystem::path>& overridePath = std::nullopt,
                             const std::function<std::optional<std::string>()>& profileVersion = {}) const;

    // The check of a module's browser, with its plug-in override path, and
    // the version its profile records when the installation records none.
    DABrowserInstallationObjectPtr statusOfModule(DABrowserInstance& module) const;

    // The bundle checked instead of an application for modules that are
    // browser plug-ins (Flash Player: 9, Silverlight: 10).
    static std::optional<std::filesystem::path> overridePathForBrowserID(long browserID);

    // Installed modules older than their supported minimum, sorted by applicationName.
    static std::vector<DABrowserInstallationObjectPtr>
    outdatedWebBrowsers(const std::vector<DABrowserInstancePtr>& modules);

    // Installed modules older than the "Version" of their entry in
    // `badVersions` (browser name -> {"Version", "URL"}), each with its
    // critical update address, sorted by applicationName. Empty when
    // `badVersions` is no dictionary.
    static std::vector<DABrowserInstallationObjectPtr>
    insecureWebBrowsers(const std::vector<DABrowserInstancePtr>& modules, const PropertyList& badVersions);

    const Environment& environment() const { return finder_.environment(); }

  private:
    ApplicationFinder finder_;
    PropertyList browserSupport_;
};

} // namespace cookies
