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
    if (const int status = program.loadView(*browser, ""); status != kDone) {
        return status;
    }
    const auto group = browser->groupWithDomain(domain_);
    if (!group) {
        return fail(kFailed, fmt::format("no cookies of \"{}\" were found", domain_));
    }
    if (!browser->visitDomain(*group)) {
        return fail(kFailed, fmt::format("no web browser could open \"{}\"", group->domain()));
    }
    if (program.options().json) {
        std::printf("{\"opened\": %s}\n", nlohmann::json(group->domain()).dump().c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
