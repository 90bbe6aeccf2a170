#pragma once

#include "CliProgram.h"
#include "CookieEditOptions.h"
#include "DAContainerNames.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillmoor::cli {

// `edit DOMAIN NAME [--browser B] [--path P] [--value V] [--expires T |
// --session] [--secure | --no-secure] [--http-only | --no-http-only]
// [--same-site none|lax|strict] [--host H] [--partition SITE]
// [--container C]`: rewrites the cookies of that domain (as `list` shows it:
// any of its hosts) and name in their browser's own store, as one undo
// step. Cookies of that name the browsers keep apart (several browsers,
// hosts, partitions or containers) are listed and left alone until
// --browser, --host, --partition or --container chooses one.
class EditCommand {
  public:
    CLI::App* attach(CLI::App& app);
    int run(CliProgram& program);

  private:
    // Whether the cookie is in the host, partition and container the
    // options name (each option left out matches every one).
    bool inChosenPlace(const cookies::DAHTTPCookie& cookie, DAContainerNames& containers) const;
    // Lists the cookies found and asks for a choice; the exit status.
    int askToChoose(CliProgram& program, const std::vector<DACookieRewrite::Change>& changes,
                    DAContainerNames& containers) const;

    std::string domain_;
    std::string name_;
    std::string browser_;
    std::string path_;
    std::string host_;
    std::string partition_;
    std::string container_;
    CookieEditOptions options_;
};

} // namespace quillmoor::cli
