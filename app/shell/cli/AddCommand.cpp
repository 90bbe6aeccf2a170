/*
 * Adds or replaces one cookie in a named browser's store from the command line. attach declares
 * the arguments. run lowercases the domain, checks the key and the edit request, finds the
 * browser, locks the stores and looks for an existing cookie with the same key. It then hands a
 * single change to DACookieRewrite and reports the outcome.
 */
#include "AddCommand.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace quillmoor::cli {

CLI::App* AddCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("add", "Add a cookie to a browser's own store");
    command
        ->add_option("domain", domain_,
                     "The cookie's host (with a leading \".\": a domain cookie, sent to its subdomains too)")
        ->required();
    command->add_option("name", name_, "The cookie's name")->required();
    command->add_option("value", value_, "The cookie's value")->required();
    command->add_option("--browser", browser_, "The browser whose store takes the cookie")->required();
    command->add_option("--path", path_, "The cookie's path (default /)");
    command->add_flag("--replace", replace_,
                      "Change the cookie already stored under that domain, name and path");
    options_.attach(*command, false);
    return command;
}

int AddCommand::run(CliProgram& program) {
    std::string domain = domain_;
    // The host is compared in lower case, so Example.COM matches a stored example.com.
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const auto problem = DACookieEditRequest::problemWithKey(domain, name_, path_)) {
        return fail(kBadUsage, *problem + "; nothing was added");
    }
    auto request = options_.request();
    request.value = value_;
    const auto now = cookies::Date::now();
    // The same now is passed to newCookie below, so the check and a new cookie refer to one
    // moment.
    if (const auto problem = request.problem(now)) {
        return fail(kBadUsage, *problem + "; nothing was added");
    }
    const auto module = program.browserNamed(browser_);
    if (!module) {
        return fail(kBadUsage, fmt::format("no installed browser is named \"{}\"", browser_));
    }
    const auto lock = program.lockStores();
    // The lock is kept until run returns. When the lock cannot be taken, run returns kFailed
    // without a message of its own.
    if (!lock) {
        return kFailed;
    }
    std::optional<cookies::DAHTTPCookie> held;
    try {
        for (const auto& cookie : module->cookies()) {
            // A partitioned or container cookie of the same host, name and
            // path is another cookie.
            const auto& store = cookie.storeColumns();
            if (CookieEditOptions::storedHost(cookie) == domain && cookie.name() == name_ &&
                cookie.path() == path_ && !store.isPartitioned() && store.originAttributes.empty()) {
                held = cookie;
                break;
            }
        }
    } catch (const std::exception& error) {
        return fail(kFailed, fmt::format("the cookies of {} cannot be read: {}; nothing was added", browser_,
                                         error.what()));
    }
    if (held && !replace_) {
        return fail(kFailed,
                    fmt::format("{} already has a cookie \"{}\" of {} with the path {}; nothing was added "
                                "(--replace changes it)",
                                module->name().value_or(browser_), name_, domain, path_));
    }
    // The change pairs the cookie found (or none) with the edited one: the request's fields are
    // applied on top of the stored cookie, or on top of a new cookie with the given key and the
    // browser's ID.
    DACookieRewrite::Change change{
        held,
        request.applyTo(
            held ? *held : DACookieEditRequest::newCookie(domain, name_, path_, module->browserID(), now))};
    // The edited cookie is checked as a whole, after the request has been applied to it.
    if (const auto problem = request.problemWith(change.after)) {
        return fail(kBadUsage, *problem + "; nothing was added");
    }
    auto browser = program.makeCookieBrowser();
    // The verb tells the report whether an existing cookie was changed or a new one was added.
    return CookieEditOptions::report(program, DACookieRewrite::throughBrowser(*browser).perform({change}),
                                     held ? "changed" : "added");
}

} // namespace quillmoor::cli
