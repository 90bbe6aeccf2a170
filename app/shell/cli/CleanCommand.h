#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `clean [--dry-run] [--browser NAME]`: one-click cleaning of the view.
class CleanCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string browser_;
    bool dryRun_ = false;
};

} // namespace quillmoor::cli
