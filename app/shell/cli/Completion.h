#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace quillmoor::cli {

// What may come next on a command line being typed, read from the command
// line's own definition, for the shells' completion scripts. Browser names
// are asked for only when a browser is expected.
class Completion {
  public:
    // Asks the shell to add file names (or folder names) to the candidates.
    static constexpr const char* kFiles = "@files";
    static constexpr const char* kFolders = "@folders";

    using BrowserNames = std::function<std::vector<std::string>()>;
    Completion(CLI::App& root, BrowserNames browserNames);

    // The words after the program's name; the last is the one being typed
    // (empty for a new word). Answers the candidates that begin with it.
    std::vector<std::string> candidates(const std::vector<std::string>& words) const;

  private:
    struct Position {
        CLI::App* app = nullptr;
        const CLI::Option* awaitingValue = nullptr;
        std::size_t positionals = 0;
    };
    Position walk(const std::vector<std::string>& typed) const;
    std::vector<std::string> valuesFor(const CLI::Option& option) const;
    std::vector<std::string> optionNames(const Position& position) const;
    std::vector<std::string> nextWords(const Position& position) const;
    const CLI::Option* optionNamed(const Position& position, const std::string& name) const;
    std::vector<CLI::App*> chain(CLI::App* app) const;

    CLI::App& root_;
    BrowserNames browserNames_;
};

} // namespace quillmoor::cli
