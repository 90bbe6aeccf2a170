#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace cookies {

// What the installation check found out about one browser or plug-in.
// Read-only after creation, except for the critical update address that the
// insecure-browser list sets.
class DABrowserInstallationObject {
  public:
    // Installed and at least the supported minimum version.
    static constexpr std::int64_t kStatusSupported = 1;
    // Installed but older than the supported minimum.
    static constexpr std::int64_t kStatusOutdated = 0;

    DABrowserInstallationObject(std::string applicationName,
                                std::optional<std::filesystem::path> applicationIcon,
                                std::filesystem::path applicationPath, std::int64_t installationStatus,
                                std::optional<std::string> expectedVersion,
                                std::optional<std::string> actualVersion,
                                std::optional<std::string> identifier,
                                std::optional<std::filesystem::path> applicationExecutable = std::nullopt);

    // The name the application was found under: the browser's name, or the
    // one word of it that was found.
    const std::string& applicationName() const { return applicationName_; }
    // The icon file, shown at 48 x 48 points; nothing when the bundle has none.
    const std::optional<std::filesystem::path>& applicationIcon() const { return applicationIcon_; }
    // The application or plug-in bundle (on the linux layout: the desktop entry).
    const std::filesystem::path& applicationPath() const { return applicationPath_; }
    std::int64_t installationStatus() const { return installationStatus_; }
    // The supported minimum; nothing when the configuration names none.
    const std::optional<std::string>& expectedVersion() const { return expectedVersion_; }
    // The installed version; nothing when the bundle does not tell it.
    const std::optional<std::string>& actualVersion() const { return actualVersion_; }
    const std::optional<std::string>& identifier() const { return identifier_; }
    // The program to start to open an address in this browser, when known.
    const std::optional<std::filesystem::path>& applicationExecutable() const {
        return applicationExecutable_;
    }

    // Set only on records of the insecure-browser list.
    const std::optional<std::string>& criticalUpdateURL() const { return criticalUpdateURL_; }
    void setCriticalUpdateURL(std::string url) { criticalUpdateURL_ = std::move(url); }

    // "DABrowserInstallationObject <0x…> Name: <name>, Version: <version>, Status: <status>"
    std::string description() const;

  private:
    std::string applicationName_;
    std::optional<std::filesystem::path> applicationIcon_;
    std::filesystem::path applicationPath_;
    std::int64_t installationStatus_;
    std::optional<std::string> expectedVersion_;
    std::optional<std::string> actualVersion_;
    std::optional<std::string> identifier_;
    std::optional<std::filesystem::path> applicationExecutable_;
    std::optional<std::string> criticalUpdateURL_;
};

using DABrowserInstallationObjectPtr = std::shared_ptr<DABrowserInstallationObject>;

} // namespace cookies
