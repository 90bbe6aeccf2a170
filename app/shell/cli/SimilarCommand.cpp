/*
 * Loads the named domain's group the same way show does. It then asks the browser for the groups
 * whose cookies carry similar names and prints each of them through GroupPresenter.
 */
#include "SimilarCommand.h"

#include "DAAlert.h"
#include "DATranslation.h"
#include "GroupPresenter.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* SimilarCommand::attach(CLI::App& app) {
    auto* command =
        app.add_subcommand("similar", "Find the domains whose cookies are named like this domain's");
    command->add_option("domain", domain_, "The domain (any host of it)")->required();
    return command;
}

int SimilarCommand::run(CliProgram& program) {
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    DACookieBrowser::Group group;
    if (const int status = program.loadGroup(browser, domain_, group); status != kDone) {
        return status;
    }
    const auto similar = browser.findSimilar(*group);
    const GroupPresenter presenter(program.filter(), browser);
    // JSON mode prints an empty array when nothing is similar; only text mode shows the alert.
    if (program.options().json) {
        auto document = nlohmann::json::array();
        for (const auto& other : similar) {
            document.push_back(presenter.json(*other));
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    // An empty result still exits with kDone.
    if (similar.empty()) {
        DAAlert::alertWithMessageText(
            program.ui(), tr("No similar domains could be found for the one you selected."), "", true);
        return kDone;
    }
    for (const auto& other : similar) {
        std::printf("%s\n", presenter.line(*other).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
