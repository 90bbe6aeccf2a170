/*
 * Clears the stored "do not ask again" answers in the standard user defaults.
 */
#include "WarningsCommand.h"

#include "Choices.h"

#include "DAAlert.h"
#include "UserDefaults.h"

#include <cstdio>

namespace quillmoor::cli {

CLI::App* WarningsCommand::attach(CLI::App& app) {
    auto* command =
        app.add_subcommand("warnings", "Forget the answers given with \"do not ask again\" (reset)");
    // The action is required and only "reset" is accepted, so run never needs to look at action_.
    acceptOnly(command->add_option("action", action_, "reset")->required(), {"reset"});
    return command;
}

int WarningsCommand::run(CliProgram&) {
    DAAlert::resetWarnings(cookies::UserDefaults::standard());
    std::printf("Every question will be asked again.\n");
    return kDone;
}

} // namespace quillmoor::cli
