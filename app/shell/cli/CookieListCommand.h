#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `keeplist|blacklist [list | add DOMAIN[,DOMAIN…] | remove DOMAIN]`.
class CookieListCommand {
  public:
    // `name` is "keeplist" or "blacklist".
    CookieListCommand(std::string name, int listStatus) : name_(std::move(name)), listStatus_(listStatus) {}
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int print(CliProgram& program);

    std::string name_;
    int listStatus_;
    std::vector<std::string> arguments_;
};

} // namespace quillmoor::cli
