#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `rules [list | add NAME --match PREDICATE [--keep|--clean] | rename OLD NEW | remove NAME]`.
class RulesCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int print(CliProgram& program);
    int add(CliProgram& program, const std::string& name);

    std::vector<std::string> arguments_;
    std::string match_;
    bool keep_ = false;
    bool clean_ = false;
};

} // namespace quillmoor::cli
