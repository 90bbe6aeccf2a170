#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// `watch [--interval SECONDS] [--for SECONDS]`: reads the stores again and
// again and shows each domain that gains cookies, until interrupted or the
// time is up.
class WatchCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    double interval_ = 5;
    double duration_ = 0;
};

} // namespace quillmoor::cli
