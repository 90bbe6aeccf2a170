#include "EditCommand.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

namespace quillmoor::cli {

CLI::App* EditCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("edit", "Change a cookie in its browser's own store");
    command
        ->add_option("domain", domain_, "The cookie's domain (with a leading \".\": the domain cookie only)")
        ->required();
    command->add_option("name", name_, "The cookie's name")->required();
    command->add_option("--browser", browser_, "The browser whose cookie changes");
    command->add_option("--path", path_, "Only the cookie of this path");
    options_.attach(*command, true);
    return command;
}

int EditCommand::run(CliProgram& program) {
    const auto request = options_.request();
    if (!options_.any()) {
        return fail(kBadUsage, "say what to change (--value, --expires, --session, --secure, --http-only, "
                               "--same-site, ...)");
    }
    if (const auto problem = request.problem(cookies::Date::now())) {
        return fail(kBadUsage, *problem + "; nothing was changed");
    }
    std::vector<cookies::DABrowserInstancePtr> modules;
    if (const int status = CookieEditOptions::modules(program, browser_, modules); status != kDone) {
        return status;
    }
    const auto lock = program.lockStores();
    if (!lock) {
        return kFailed;
    }
    std::vector<DACookieRewrite::Change> changes;
    std::set<std::string> browsers;
    for (const auto& module : modules) {
        std::vector<cookies::DAHTTPCookie> stored;
        try {
            stored = module->cookies();
        } catch (const std::exception& error) {
            if (!browser_.empty()) {
                return fail(kFailed, fmt::format("the cookies of {} cannot be read: {}",
                                                 module->name().value_or(browser_), error.what()));
            }
            continue;
        }
        for (const auto& cookie : stored) {
            if (CookieEditOptions::names(cookie, domain_, name_, path_)) {
                changes.push_back({cookie, request.applyTo(cookie)});
                browsers.insert(module->name().value_or("?"));
            }
        }
    }
    if (changes.empty()) {
        return fail(kFailed, fmt::format("no cookie named \"{}\" of {}{} was found{}; nothing was changed",
                                         name_, domain_, path_.empty() ? "" : " with the path " + path_,
                                         browser_.empty() ? "" : " in " + browser_));
    }
    if (browsers.size() > 1) {
        std::fprintf(stderr, "quillmoor: the cookie \"%s\" of %s is in several browsers:\n", name_.c_str(),
                     domain_.c_str());
        for (const auto& change : changes) {
            const auto module = program.filter().instanceWithBrowserID(change.before->browserID());
            std::fprintf(stderr, "  %s: %s %s\n", module ? module->name().value_or("?").c_str() : "?",
                         CookieEditOptions::storedHost(*change.before).c_str(),
                         change.before->path().c_str());
        }
        return fail(kFailed, "choose one with --browser; nothing was changed");
    }
    for (const auto& change : changes) {
        if (const auto problem = request.problemWith(change.after)) {
            return fail(kBadUsage, *problem + "; nothing was changed");
        }
    }
    auto browser = program.makeCookieBrowser();
    return CookieEditOptions::report(program, DACookieRewrite::throughBrowser(*browser).perform(changes),
                                     "changed");
}

} // namespace quillmoor::cli
