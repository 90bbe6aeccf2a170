#pragma once

#include "DABrowserInstance.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// Loads further browser modules from plug-in bundles in the program's
// plug-in folder. Failures never stop the library: the plug-in is skipped,
// with a log line and an "Invalid Plugin" alert.
class DAPluginHandler {
  public:
    // Creates the plug-in folder (not its missing parents) when absent.
    // Plug-ins load only when enabled (by default: `kPluginsEnabled` of the
    // library configuration).
    explicit DAPluginHandler(Environment environment = Environment::current(),
                             std::optional<bool> pluginsEnabled = std::nullopt);

    // "<program data folder>/Plug-Ins".
    std::filesystem::path expectedPluginPath() const;

    // Loads the bundle of that file name in the plug-in folder.
    DABrowserInstancePtr loadPlugin(const std::string& fileName) const;

    // Every plug-in of the folder that loads, in listing order.
    std::vector<DABrowserInstancePtr> pluginInstances() const;

    // The operations every plug-in module class must answer.
    static const std::vector<std::string>& mandatoryOperations();

  private:
    bool shouldLoadPlugins() const;
    void notifyWithFailure(const std::string& message) const;

    Environment environment_;
    bool pluginsEnabled_;
};

} // namespace cookies
