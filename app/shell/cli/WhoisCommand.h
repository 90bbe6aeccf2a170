#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `whois DOMAIN`: who registered a domain, asked of the whois service.
class WhoisCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string domain_;
};

} // namespace quillmoor::cli
