#pragma once

#include "CliProgram.h"
#include "DACookieEditRequest.h"
#include "DACookieRewrite.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillmoor::cli {

// The options `edit` and `add` share to say what a cookie holds: --value,
// --expires or --session, --secure / --no-secure, --http-only /
// --no-http-only, --same-site. Also what both need of the stores: which
// cookies a domain, name and path name, and the report of a rewrite.
class CookieEditOptions {
  public:
    // `withValue`: the command takes --value (add takes the value as an argument).
    void attach(CLI::App& command, bool withValue);
    // The request the options make; flags given both ways are refused by CLI11.
    DACookieEditRequest request() const;
    // Whether any option asks for a change.
    bool any() const;

    // The host a cookie's store keys it by (a Firefox row's own host, else
    // the domain).
    static std::string storedHost(const cookies::DAHTTPCookie& cookie);
    // Whether a cookie is the one named: `domain` with a leading "." names
    // the domain cookie only; without one, the cookies of every host of the
    // domain as `list` groups them (the host-only and domain cookies of that
    // host among them). An empty `path` matches every path.
    static bool names(const cookies::DAHTTPCookie& cookie, const std::string& domain, const std::string& name,
                      const std::string& path);
    // The installed modules, or the one named (kBadUsage, said, when unknown).
    static int modules(CliProgram& program, const std::string& browser,
                       std::vector<cookies::DABrowserInstancePtr>& modules);
    // Says what a rewrite did (JSON when asked) and answers the exit status:
    // kFailed, with each cookie that stayed as it was and why, when anything
    // failed. `done` says what happened to the changed cookies ("changed").
    static int report(CliProgram& program, const DACookieRewrite::Result& result, const std::string& done);

  private:
    std::string value_;
    std::string expires_;
    bool session_ = false;
    bool secure_ = false;
    bool notSecure_ = false;
    bool httpOnly_ = false;
    bool notHTTPOnly_ = false;
    std::string sameSite_;
    CLI::Option* valueOption_ = nullptr;
    CLI::Option* expiresOption_ = nullptr;
    CLI::Option* sameSiteOption_ = nullptr;
};

} // namespace quillmoor::cli
