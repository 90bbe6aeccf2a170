#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `searches [list | save NAME TERM [--by domain,name,value] | rename OLD NEW | remove NAME]`.
class SearchesCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int print(CliProgram& program);
    int save(CliProgram& program, const std::string& name, const std::string& term);

    std::vector<std::string> arguments_;
    std::vector<std::string> by_{"domain"};
};

} // namespace quillmoor::cli
