#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `browsers`: the installed browsers with version, status, active profile,
// store, cookie count and whether they run; then the outdated and insecure
// ones. `browsers profile NAME [PROFILE]` shows or sets a browser's profile.
class BrowsersCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    int runProfile(CliProgram& program);

    CLI::App* profile_ = nullptr;
    std::string browser_;
    std::string profileName_;
};

} // namespace quillmoor::cli
