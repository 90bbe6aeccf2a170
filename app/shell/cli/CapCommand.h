#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `cap DAYS [--browser B] [--tracking-only] [--dry-run]`: every persistent
// cookie that would live longer than DAYS from now gets exactly DAYS, in its
// browser's own store, as one undo step; session cookies, cookies that end
// sooner and keeplisted domains stay as they are. --dry-run lists them.
class CapCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int days_ = 0;
    std::string browser_;
    bool trackingOnly_ = false;
    bool dryRun_ = false;
};

} // namespace quillmoor::cli
