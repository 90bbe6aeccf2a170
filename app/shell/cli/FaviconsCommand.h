#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `favicons [fetch]`: which domains have a stored site icon; `fetch`
// downloads the missing ones (while the preference allows downloads).
class FaviconsCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string action_;
};

} // namespace quillmoor::cli
