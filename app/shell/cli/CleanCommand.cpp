/*
 * Removes every cookie that the loaded view selects for cleaning, limited to one browser with
 * --browser, or with --dry-run only lists them. A real run first takes the store lock, then loads
 * the view, collects `cookiesToClean`, and lets `prepareToChange` cancel before `clean` removes
 * anything. JSON output is built for both kinds of run from the same collected list; on a dry run
 * `result` stays default-constructed.
 */
#include "CleanCommand.h"

#include "GroupPresenter.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* CleanCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("clean", "Remove every cookie your keep rules do not protect");
    command->add_option("--browser", browser_, "Only the groups holding cookies of this browser");
    command->add_flag("--dry-run", dryRun_, "List what would be removed and change nothing");
    return command;
}

int CleanCommand::run(CliProgram& program) {
    // One cleaning at a time: another run's removals are waited for (a
    // bounded time) before this run reads what is left.
    std::unique_ptr<cookies::FileLock> cleaning;
    if (!dryRun_) {
        cleaning = program.lockStores();
        if (!cleaning) {
            return kFailed;
        }
    }
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    // An unknown --browser name fails here with kBadUsage and lists the installed browsers.
    if (const int status = program.loadView(browser, browser_); status != kDone) {
        return status;
    }
    // This is collected before any removal, so the JSON "cookies" list shows what was selected,
    // including cookies that then appear under "failed".
    const auto collected = browser.cookiesToClean();
    const GroupPresenter presenter(program.filter(), browser);
    const bool json = program.options().json;

    DAStoreChangeResult result;
    if (dryRun_) {
        if (!json) {
            for (const auto& cookie : collected) {
                std::printf("%s\n", presenter.cookieLine(cookie).c_str());
            }
            std::printf("%zu cookies would be removed.\n", collected.size());
        }
    } else {
        // When preparation returns false, the run stops before `clean`, so no store has been
        // touched.
        if (!browser.prepareToChange(collected)) {
            return fail(kFailed, "cleaning was cancelled; nothing was removed");
        }
        result = browser.clean();
        // A refusal ends the run with its message, and no JSON is printed.
        if (result.refusal) {
            return fail(kFailed, *result.refusal);
        }
    }
    if (json) {
        auto cookies = nlohmann::json::array();
        for (const auto& cookie : collected) {
            cookies.push_back(presenter.json(cookie));
        }
        auto failed = nlohmann::json::array();
        for (const auto& failure : result.failures) {
            auto entry = presenter.json(failure.cookie);
            entry["reason"] = failure.reason;
            failed.push_back(std::move(entry));
        }
        const nlohmann::json document = {
            {"removed", result.count()}, {"cookies", cookies}, {"failed", failed}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    // This returns kDone when nothing failed, which is always the case on a dry run. Otherwise it
    // prints the failures, grouped by reason, on stderr.
    return program.reportFailures(result.failures, "removed");
}

} // namespace quillmoor::cli
