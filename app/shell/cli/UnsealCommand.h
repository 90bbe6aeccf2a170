#pragma once

#include "CliProgram.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `unseal PATH... --to FOLDER`: plain copies of the sealed copies the
// program keeps (store backups, its own damaged data set aside), for the
// user to restore by hand. Runs without opening the program's store, so it
// also serves when that store is damaged.
class UnsealCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);
    bool chosen() const { return command_ != nullptr && command_->parsed(); }

  private:
    CLI::App* command_ = nullptr;
    std::vector<std::string> sources_;
    std::string destination_;
};

} // namespace quillmoor::cli
