/*
 * Loads the cookie browser's view, asks it to scan for login cookies and reports how many domains
 * it added to the keeplist, as JSON or as one translated line.
 */
#include "LoginsCommand.h"

#include "DATranslation.h"

#include <cstdio>

namespace quillmoor::cli {

CLI::App* LoginsCommand::attach(CLI::App& app) {
    return app.add_subcommand("logins", "Offer to keeplist the domains that store login information");
}

int LoginsCommand::run(CliProgram& program) {
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    if (const int status = program.loadView(browser, ""); status != kDone) {
        return status;
    }
    const auto added = browser.scanLoginCookies();
    if (program.options().json) {
        std::printf("{\"added\": %zu}\n", added);
    } else if (added > 0) {
        std::printf("%s\n", trf("{} domains were added to the keeplist.", added).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
