#pragma once

#include "Environment.h"

#include <filesystem>
#include <optional>

namespace cookies {

// Access to folders outside the program's own. Linux programs run without an
// application sandbox, so access is a matter of the file system's
// permissions: the manager checks them and answers the folder when it can be
// read. No part of the program depends on it.
class DASandboxManager {
  public:
    static DASandboxManager& sharedSandbox();

    explicit DASandboxManager(Environment environment = Environment::current());

    // Checks access to "~/Library" and logs the answer.
    void checkBrowserAccess() const;

    // The location when it exists, is of the asked kind and can be read;
    // nothing otherwise (logged as "Sandbox Error: …").
    std::optional<std::filesystem::path>
    validateSandboxAccessibilityForURL(const std::filesystem::path& location, bool isDirectory) const;

  private:
    Environment environment_;
};

} // namespace cookies
