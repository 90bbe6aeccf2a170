#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// The run without a command: the definitions status, the installed
// browsers, every browser's domain groups and how many cookies one-click
// cleaning would remove.
class OverviewCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
};

} // namespace quillmoor::cli
