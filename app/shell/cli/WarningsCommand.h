#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `warnings reset`: every question answered with "do not ask again" asks again.
class WarningsCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string action_;
};

} // namespace quillmoor::cli
