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
    // Copies the stores about to change into the program data folder and says
    // where; false (said) when a copy fails.
    bool backUpStores(CliProgram& program, const std::vector<cookies::DAHTTPCookie>& cookies);

    std::string browser_;
    bool dryRun_ = false;
};

} // namespace quillmoor::cli
