#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// An option or argument that takes one word of a fixed set: CLI11 refuses
// any other, and completion and the manual page list the words.
CLI::Option* acceptOnly(CLI::Option* option, std::vector<std::string> words);
// The words an option is known to take, for completion and the manual; the
// command checks the value itself (with its own message).
CLI::Option* suggest(CLI::Option* option, std::vector<std::string> words);
// The words an option takes (empty when it takes any value).
std::vector<std::string> choicesOf(const CLI::Option* option);

} // namespace quillmoor::cli
