#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// `recover`: the user's decision about a damaged program store — back to
// its last good copy, or afresh with empty lists. Runs without opening the
// store.
class RecoverCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
    bool chosen() const { return command_ != nullptr && command_->parsed(); }

  private:
    CLI::App* command_ = nullptr;
    bool restore_ = false;
    bool startAfresh_ = false;
};

} // namespace quillmoor::cli
