#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `trash [list | add DOMAIN... | restore DOMAIN | empty]`: deleting domain
// groups by hand, putting them back, and forgetting them for good.
class TrashCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int print(CliProgram& program);

    std::vector<std::string> arguments_;
};

} // namespace quillmoor::cli
