/*
 * Opens the site of one domain group in a web browser: the group is loaded from any host of the
 * domain, the browser is asked to visit it, and in JSON mode the group's domain is printed as the
 * opened value.
 */
#include "VisitCommand.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* VisitCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("visit", "Open a domain's site in a web browser");
    command->add_option("domain", domain_, "The domain (any host of it)")->required();
    return command;
}

int VisitCommand::run(CliProgram& program) {
    auto browser = program.makeCookieBrowser();
    DACookieBrowser::Group group;
    if (const int status = program.loadGroup(*browser, domain_, group); status != kDone) {
        return status;
    }
    if (!browser->visitDomain(*group)) {
        return fail(kFailed, fmt::format("no web browser could open \"{}\"", group->domain()));
    }
    if (program.options().json) {
        // The domain is escaped through nlohmann::json, with invalid UTF-8 replaced rather than
        // thrown on, so the hand-built object stays valid JSON.
        std::printf("{\"opened\": %s}\n", nlohmann::json(group->domain())
                                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                              .c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
