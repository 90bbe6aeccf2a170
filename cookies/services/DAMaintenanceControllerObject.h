#pragma once

#include "DABrowserInstance.h"
#include "Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// One location of the maintenance manifest bound to the task it belongs to.
// Immutable once made.
class DAMaintenanceControllerObject {
  public:
    // Replaces every browser placeholder ("%GOOGLE_CHROME_PROFILE_DIR%") of
    // the location string by the folder of that module's active profile, then
    // expands "~" through the environment. A placeholder whose module is not
    // in `modules` or has no database path stays as it is.
    DAMaintenanceControllerObject(const std::string& location, unsigned long task,
                                  const std::vector<DABrowserInstancePtr>& modules,
                                  const Environment& environment);

    static DAMaintenanceControllerObject initWithLocation(const std::string& location, unsigned long task,
                                                          const std::vector<DABrowserInstancePtr>& modules,
                                                          const Environment& environment) {
        return DAMaintenanceControllerObject(location, task, modules, environment);
    }

    // The placeholder of a module name: "%" + the name in upper case with
    // blanks as "_" + "_PROFILE_DIR%".
    static std::string placeholderForName(const std::string& name);
    // The folder a module's placeholder stands for, when it has a database.
    static std::optional<std::filesystem::path> profileFolderOfModule(DABrowserInstance& module);

    const std::string& location() const { return location_; }
    unsigned long task() const { return task_; }
    // Whether the location names a folder whose contents are cleaned (the
    // string ended with "/" before "~" was expanded).
    bool recursive() const { return recursive_; }

    // "DAMaintenanceControllerObject <0x… location: … task: …>"
    std::string description() const;

  private:
    std::string location_;
    unsigned long task_;
    bool recursive_;
};

} // namespace cookies
