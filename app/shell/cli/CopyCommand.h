#pragma once

#include "CliProgram.h"
#include "DACookieCopy.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `copy DOMAIN... --from BROWSER --to BROWSER [--replace]`: copies the
// domains' cookies from one browser's store into another's, as one change
// that `undo` takes back.
class CopyCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    // The exit status of the copy, said (as JSON when asked).
    int report(CliProgram& program, const DACookieCopy::Result& result, const std::string& from,
               const std::string& to) const;
    // The cookies left out, one line per reason with their number.
    static void reportSkips(const DACookieCopy::Result& result);

    std::vector<std::string> domains_;
    std::string from_;
    std::string to_;
    bool replace_ = false;
};

} // namespace quillmoor::cli
