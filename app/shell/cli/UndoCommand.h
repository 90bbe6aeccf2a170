#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// `undo`: puts back the cookies of the last cleaning or trashing.
class UndoCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
};

} // namespace quillmoor::cli
