#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `open FILE...`: opens files as the desktop hands them to the program (an
// interchange file, cookie favourites or a plug-in bundle, told apart by
// their exact extension); any other kind is refused with the program's alert.
class OpenCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
    // Opens the files one after the other; every file is tried, the status is
    // the worst of them.
    static int openFiles(CliProgram& program, const std::vector<std::string>& files);

  private:
    static int openFile(CliProgram& program, const std::string& file);

    std::vector<std::string> files_;
};

} // namespace quillmoor::cli
