#pragma once

#include "CliProgram.h"
#include "DASchedule.h"
#include "DAScheduleTab.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillmoor::cli {

// `schedule [list | add NAME ACTION... | edit NAME [ACTION...] | enable NAME |
// disable NAME | remove NAME]` with `--start "YYYY-MM-DD HH:MM"`, `--every
// day|week|4weeks|login` and (edit) `--rename NEW`: the cleaning schedules.
// Each saved schedule is handed to the user's scheduler, which starts
// "quillmoor -schedule NAME" at its times.
class ScheduleCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int print(CliProgram& program);
    int add(CliProgram& program, DAScheduleTab& tab);
    int edit(CliProgram& program, DAScheduleTab& tab, const DASchedule& schedule,
             std::optional<bool> disabled);
    // The flags of the action names from `first` on; nothing (said) for an unknown one.
    std::optional<std::vector<std::string>> flags(std::size_t first) const;
    // The editor filled from the options over `base`; nothing (said) for bad values.
    std::optional<DAScheduleTab::Editor> editor(DAScheduleTab::Editor base) const;
    int saved(CliProgram& program, const std::optional<DASchedule>& schedule);

    std::vector<std::string> arguments_;
    std::string start_;
    std::string every_;
    std::string rename_;
};

} // namespace quillmoor::cli
