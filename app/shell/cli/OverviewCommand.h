#pragma once

#include "CliProgram.h"

namespace quillmoor::cli {

// The run without a command: the definitions status, the installed
// browsers, every browser's domain groups and how many cookies one-click
// cleaning would remove.
class OverviewCommand {
  public:
    int run(CliProgram& program);
};

} // namespace quillmoor::cli
