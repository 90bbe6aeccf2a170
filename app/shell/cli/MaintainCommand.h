#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `maintain [--measure] [cache] [local-storage] [history] [downloads]`: what
// the maintenance tasks would free, and running the chosen ones. Without a
// task it measures.
class MaintainCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int measure(CliProgram& program);

    bool measure_ = false;
    std::vector<std::string> tasks_;
};

} // namespace quillmoor::cli
