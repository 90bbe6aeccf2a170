#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `schedule [list | add NAME ACTION... | remove NAME]`: the stored cleaning
// schedules. A schedule runs when "quillmoor -schedule NAME" is started (by
// the user's scheduler).
class ScheduleCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int print(CliProgram& program);

    std::vector<std::string> arguments_;
};

} // namespace quillmoor::cli
