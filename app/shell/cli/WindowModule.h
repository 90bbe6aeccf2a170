#pragma once

#include "CliProgram.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::cli {

// The desktop window, a module of its own: the command line and scheduled
// runs never load it (nor Qt). It is looked for beside the program (a build
// tree), then in the program's private library folder.
class WindowModule {
  public:
    // Loads the module once; nothing (said on standard error) when it is not
    // installed or does not load.
    static WindowModule* load();

    int runWindow(CliProgram& program, int argc, char** argv, const std::vector<std::string>& files) const;
    int askAboutDamagedStore(const std::filesystem::path& dataFolder, const std::string& reason, int argc,
                             char** argv) const;

  private:
    WindowModule() = default;
    static std::vector<std::filesystem::path> candidates();

    void* runWindow_ = nullptr;
    void* askAboutDamagedStore_ = nullptr;
};

} // namespace quillmoor::cli
