#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `open FILE`: opens a file as the desktop hands it to the program (an
// interchange file, cookie favourites or a plug-in bundle, told apart by
// their exact extension); any other kind is refused with the program's alert.
class OpenCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string file_;
};

} // namespace quillmoor::cli
