#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// `watch [--for SECONDS]`: watches the browsers' stores and shows each domain
// that gains cookies as it does, until interrupted or the time is up. Nothing
// is read until a store is written.
class WatchCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    double duration_ = 0;
};

} // namespace quillmoor::cli
