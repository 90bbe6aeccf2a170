#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// The manual page quillmoor(1) in roff, written from the command line's own
// definition (every command, option and argument with its help text) and the
// program's fixed facts: files, environment, exit statuses, examples.
class ManualPage {
  public:
    ManualPage(CLI::App& root, std::string version, std::string date);
    std::string render() const;

  private:
    void writeHeader(std::string& page) const;
    void writeOptions(std::string& page, CLI::App& app) const;
    void writeCommand(std::string& page, CLI::App& command, const std::string& path) const;
    static void writeFixedSections(std::string& page);

    CLI::App& root_;
    std::string version_;
    std::string date_;
};

} // namespace quillmoor::cli
