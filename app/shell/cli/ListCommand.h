#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `list [--browser NAME] [--search TERM [--by domain,name,value]]`: the
// domain groups of the cookie browser's view, one line each or as JSON.
class ListCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    bool matches(const DASourceTabItem& group) const;

    std::string browser_;
    std::string search_;
    std::vector<std::string> by_{"domain"};
};

} // namespace quillmoor::cli
