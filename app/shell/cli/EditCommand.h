#pragma once

#include "CliProgram.h"
#include "CookieEditOptions.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `edit DOMAIN NAME [--browser B] [--path P] [--value V] [--expires T |
// --session] [--secure | --no-secure] [--http-only | --no-http-only]
// [--same-site none|lax|strict]`: rewrites the cookies of that domain and
// name in their browser's own store, as one undo step. Cookies of that name
// in several browsers are listed and left alone until --browser chooses.
class EditCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string domain_;
    std::string name_;
    std::string browser_;
    std::string path_;
    CookieEditOptions options_;
};

} // namespace quillmoor::cli
