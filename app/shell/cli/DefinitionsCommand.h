#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `definitions [install FILE]`: the cookie definitions in use, or install a
// definitions payload.
class DefinitionsCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    CLI::App* install_ = nullptr;
    std::string file_;
};

} // namespace quillmoor::cli
