#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `visit DOMAIN`: opens the domain's site in a web browser.
class VisitCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string domain_;
};

} // namespace quillmoor::cli
