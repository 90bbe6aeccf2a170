#pragma once

#include <string>
#include <vector>

namespace cookies {

// Which programs the user runs now, for browsers that leave no lock file
// telling so.
class RunningProcesses {
  public:
    // Whether a process of the current user runs a program of one of the
    // names (the kernel's process name: the executable's or script's file
    // name, cut to 15 characters).
    static bool isRunning(const std::vector<std::string>& programNames);
};

} // namespace cookies
