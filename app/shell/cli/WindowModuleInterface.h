#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::cli {
class CliProgram;
}

// The functions the window module exports, by name, for the program that
// loads it. Both are built from the same tree, so C++ types cross over.
extern "C" {
using QuillmoorRunWindow = int (*)(quillmoor::cli::CliProgram* program, int argc, char** argv,
                                   const std::vector<std::string>* files);
using QuillmoorAskAboutDamagedStore = int (*)(const std::filesystem::path* dataFolder,
                                              const std::string* reason, int argc, char** argv);
int quillmoor_run_window(quillmoor::cli::CliProgram* program, int argc, char** argv,
                         const std::vector<std::string>* files);
int quillmoor_ask_about_damaged_store(const std::filesystem::path* dataFolder, const std::string* reason,
                                      int argc, char** argv);
}
