#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// `migrate`: moves the keeplist and blacklist of the previous major version
// into the program's store.
class MigrateCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
};

} // namespace quillmoor::cli
