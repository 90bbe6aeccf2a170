#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

namespace quillmoor::cli {

// `logins`: offers to keeplist the domains that keep the user signed in.
class LoginsCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
};

} // namespace quillmoor::cli
