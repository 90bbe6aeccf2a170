#include "CleanCommand.h"

#include "DAStoreBackup.h"
#include "Environment.h"
#include "GroupPresenter.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

namespace quillmoor::cli {

CLI::App* CleanCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("clean", "Remove every cookie your keep rules do not protect");
    command->add_option("--browser", browser_, "Only the groups holding cookies of this browser");
    command->add_flag("--dry-run", dryRun_, "List what would be removed and change nothing");
    return command;
}

bool CleanCommand::backUpStores(CliProgram& program, const std::vector<cookies::DAHTTPCookie>& cookies) {
    std::set<long> ids;
    for (const auto& cookie : cookies) {
        ids.insert(cookie.browserID());
    }
    DAStoreBackup backup(cookies::Environment::current().programDataFolder() / "Store Backups");
    for (const long id : ids) {
        const auto module = program.filter().instanceWithBrowserID(id);
        const auto store = module ? module->pathToDatabase() : std::nullopt;
        std::error_code ec;
        if (!store || !std::filesystem::exists(*store, ec)) {
            continue;
        }
        const auto name = module->name().value_or(std::to_string(id));
        std::string error;
        const auto copy = backup.backUp(name, *store, &error);
        if (!copy) {
            fail(kFailed, fmt::format("could not back up the {} cookie store, so nothing was removed: {}",
                                      name, error));
            return false;
        }
        program.ui().showMessage(
            fmt::format("A copy of the {} cookie store from before cleaning is in \"{}\".", name,
                        copy->string()),
            "", UserInterface::Style::Informational);
    }
    return true;
}

int CleanCommand::run(CliProgram& program) {
    DACookieBrowser browser(program.filter(), program.ui(), cookies::UserDefaults::standard(),
                            program.store());
    if (const int status = program.loadView(browser, browser_); status != kDone) {
        return status;
    }
    const auto collected = browser.cookiesToClean();
    const GroupPresenter presenter(program.filter(), browser);
    const bool json = program.options().json;

    std::size_t removed = 0;
    if (dryRun_) {
        if (!json) {
            for (const auto& cookie : collected) {
                std::printf("%s\n", presenter.cookieLine(cookie).c_str());
            }
            std::printf("%zu cookies would be removed.\n", collected.size());
        }
    } else {
        if (!collected.empty() && !browser.confirmRunningBrowsers(collected)) {
            return fail(kFailed, "cleaning was cancelled; nothing was removed");
        }
        if (!collected.empty() && !backUpStores(program, collected)) {
            return kFailed;
        }
        removed = browser.clean();
    }
    if (json) {
        auto cookies = nlohmann::json::array();
        for (const auto& cookie : collected) {
            cookies.push_back(presenter.json(cookie));
        }
        const nlohmann::json document = {{"removed", removed}, {"cookies", cookies}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    return kDone;
}

} // namespace quillmoor::cli
