/*
 * Holds the result of one installation check. The constructor only moves its arguments into the
 * fields; the one setter, for the critical update address, is used after construction by the
 * insecure-browser list. description formats the record for log lines.
 */
#include "DABrowserInstallationObject.h"

#include <fmt/format.h>

namespace cookies {

DABrowserInstallationObject::DABrowserInstallationObject(
    std::string applicationName, std::optional<std::filesystem::path> applicationIcon,
    std::filesystem::path applicationPath, std::int64_t installationStatus,
    std::optional<std::string> expectedVersion, std::optional<std::string> actualVersion,
    std::optional<std::string> identifier, std::optional<std::filesystem::path> applicationExecutable)
    : applicationName_(std::move(applicationName)), applicationIcon_(std::move(applicationIcon)),
      applicationPath_(std::move(applicationPath)), installationStatus_(installationStatus),
      expectedVersion_(std::move(expectedVersion)), actualVersion_(std::move(actualVersion)),
      identifier_(std::move(identifier)), applicationExecutable_(std::move(applicationExecutable)) {}

std::string DABrowserInstallationObject::description() const {
    // The object's address tells apart records with the same name, and a missing version prints as
    // "(null)".
    return fmt::format("DABrowserInstallationObject <{}> Name: {}, Version: {}, Status: {}",
                       static_cast<const void*>(this), applicationName_, actualVersion_.value_or("(null)"),
                       static_cast<unsigned long>(installationStatus_));
}

} // namespace cookies
