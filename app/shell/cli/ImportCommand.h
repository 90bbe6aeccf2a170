#pragma once

#include "CliProgram.h"
#include "DACookieInsertion.h"
#include "DAImportResult.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `import FILE [--only keeplist,blacklist,rules,searches,cookies] [--browser NAME]`:
// imports an interchange file, a cookie favourites file, a plug-in bundle, or
// (with --browser) a cookies.txt file into that browser's store.
class ImportCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

    // The exit status of an import of the file (printed as JSON when asked).
    static int statusOf(CliProgram& program, const std::string& file, const DAImportResult& result);

  private:
    // The program's insertion path; with --browser every cookie goes to that browser.
    DACookieInsertion insertion(DACookieBrowser& browser, long targetBrowserID) const;
    int importCookieFile(CliProgram& program);

    std::string file_;
    std::string only_;
    std::string browser_;
};

} // namespace quillmoor::cli
