#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `similar DOMAIN`: the other domains whose cookies carry names like this
// domain's.
class SimilarCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string domain_;
};

} // namespace quillmoor::cli
