/*
 * Prints one domain group. loadGroup finds the group in a new cookie browser, and on failure its
 * status is returned unchanged. GroupPresenter then writes either one JSON object, or a group line
 * followed by one line per cookie.
 */
#include "ShowCommand.h"

#include "GroupPresenter.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* ShowCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("show", "Show the cookies of one web domain");
    command->add_option("domain", domain_, "The domain (any host of it)")->required();
    return command;
}

int ShowCommand::run(CliProgram& program) {
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    DACookieBrowser::Group group;
    if (const int status = program.loadGroup(browser, domain_, group); status != kDone) {
        return status;
    }
    const GroupPresenter presenter(program.filter(), browser);
    if (program.options().json) {
        std::printf("%s\n", GroupPresenter::text(presenter.json(*group)).c_str());
        return kDone;
    }
    std::printf("%s\n", presenter.line(*group).c_str());
    for (const auto& cookie : group->cookies()) {
        std::printf("%s\n", presenter.cookieLine(cookie).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
