#pragma once

#include "CliProgram.h"
#include "CookieEditOptions.h"

#include <CLI/CLI.hpp>

#include <string>

namespace quillmoor::cli {

// `add DOMAIN NAME VALUE --browser B [--path P] [--replace] [the options of
// edit]`: adds a cookie to a browser's own store, as one undo step; a host
// cookie when DOMAIN has no leading ".", a domain cookie with one. A cookie
// of the same domain, name and path already there is left alone (said)
// unless --replace, which edits it as `edit` would.
class AddCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    std::string domain_;
    std::string name_;
    std::string value_;
    std::string browser_;
    std::string path_ = "/";
    bool replace_ = false;
    CookieEditOptions options_;
};

} // namespace quillmoor::cli
