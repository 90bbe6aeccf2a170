#pragma once

#include "Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

// What the Debian package database says about installed packages, read from
// its files under the environment's root prefix ("/var/lib/dpkg/status" and
// "/var/lib/dpkg/info/<package>.list"); no program is run. The status file is
// parsed once per process while it keeps its size and modification time.
class DebianPackages {
  public:
    explicit DebianPackages(Environment environment);

    // The version of an installed package ("1:115.6.0esr-1~deb12u1"); nothing
    // when the package is not installed or there is no database.
    std::optional<std::string> installedVersion(const std::string& package) const;

    // The first of the candidate packages whose file list holds one of the
    // files (absolute paths as the package installs them). Only the named
    // packages' lists are read.
    std::optional<std::string> ownerOf(const std::vector<std::filesystem::path>& files,
                                       const std::vector<std::string>& candidates) const;

    // The browser's own version in a Debian version: without the epoch
    // ("1:") and the Debian revision ("-1~deb12u1"), and without a
    // repacking mark ("+dfsg", "+ds", "+repack"). Nothing when no version is left.
    static std::optional<std::string> upstreamVersion(std::string_view debianVersion);

  private:
    Environment environment_;
};

} // namespace cookies
