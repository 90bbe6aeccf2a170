#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `show DOMAIN`: one domain group and its cookies.
class ShowCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string domain_;
};

} // namespace quillmoor::cli
