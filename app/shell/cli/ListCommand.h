#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `list [--browser NAME] [--search TERM [--by domain,name,value]]
// [--saved-search NAME] [--sort COLUMN [--descending]]`: the domain groups of
// the cookie browser's view, one line each or as JSON.
class ListCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string browser_;
    std::string search_;
    std::vector<std::string> by_{"domain"};
    std::string savedSearch_;
    std::string sort_;
    bool descending_ = false;
};

} // namespace quillmoor::cli
