#pragma once

#include <string>
#include <vector>

namespace quillmoor {

// Starts the running program again: a new process of the same executable
// (/proc/self/exe on Linux) with the given arguments, in a session of its
// own. The caller then ends its own process (a window closes and quits).
class DARelauncher {
  public:
    [[nodiscard]] static bool relaunch(const std::vector<std::string>& arguments);
};

} // namespace quillmoor
