/*
 * Shortens cookie lifetimes. It resolves which browsers' stores to touch, works out the spared
 * cookies from the program's own statuses (and, with --tracking-only, the filter), and asks
 * DACookieLifetimeCap for the changes. It then either lists those changes or writes them through a
 * cookie browser and reports the result. The store lock is taken before anything is read, and only
 * for a real run. Stores that cannot be read are named on stderr and turn the exit status into
 * kFailed, even when every other change succeeded.
 */
#include "CapCommand.h"

#include "CookieEditOptions.h"
#include "DACookieLifetimeCap.h"
#include "DACookieList.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>
#include <map>

namespace quillmoor::cli {

CLI::App* CapCommand::attach(CLI::App& app) {
    auto* command =
        app.add_subcommand("cap", "Shorten the lifetimes of long-lived cookies to a number of days");
    // CLI11 rejects values outside 1 to 400 before `run` is called, so `days_` is at least 1
    // there.
    command->add_option("days", days_, "The longest lifetime a cookie keeps, in days from now")
        ->required()
        ->check(CLI::Range(1, 400));
    command->add_option("--browser", browser_, "Only the cookies of this browser");
    command->add_flag("--tracking-only", trackingOnly_, "Only tracking cookies");
    command->add_flag("--dry-run", dryRun_, "List what would change and change nothing");
    return command;
}

int CapCommand::run(CliProgram& program) {
    std::vector<cookies::DABrowserInstancePtr> modules;
    // Any status other than kDone from resolving --browser is returned unchanged, and nothing is
    // locked or read.
    if (const int status = CookieEditOptions::modules(program, browser_, modules); status != kDone) {
        return status;
    }
    std::unique_ptr<cookies::FileLock> lock;
    // A dry run does not wait for another cleaning to finish. `lockStores` prints its own message
    // when it gives up, so only the status is returned here.
    if (!dryRun_) {
        lock = program.lockStores();
        if (!lock) {
            return kFailed;
        }
    }
    // `now` is taken once, so the changes and the printed "until" date both rest on the same
    // instant.
    const auto now = cookies::Date::now();
    // The filter is passed only under --tracking-only; otherwise the pointer is null.
    const auto spared = DACookieLifetimeCap::sparing(DACookieList(program.store()).allStatuses(),
                                                     trackingOnly_ ? &program.filter() : nullptr);
    // `changesInStores` fills this with the stores it had to leave out; their cookies are missing
    // from `changes`.
    std::vector<std::string> unreadable;
    const auto changes = DACookieLifetimeCap::changesInStores(modules, days_, now, spared, unreadable);
    for (const auto& store : unreadable) {
        std::fprintf(stderr, "quillmoor: the cookies of %s cannot be read; they were left out\n",
                     cookies::TerminalText::printable(store).c_str());
    }
    const auto until = DACookieLifetimeCap::limit(days_, now);
    const std::string untilText = GroupPresenter::iso8601(until.timeIntervalSince1970());
    if (dryRun_) {
        // Caches each browser ID's name, so the filter is asked once per browser rather than once
        // per cookie; an ID with no browser, or a browser with no name, shows as "?".
        std::map<long, std::string> names;
        const auto browserName = [&](long id) -> const std::string& {
            auto found = names.find(id);
            if (found == names.end()) {
                const auto module = program.filter().instanceWithBrowserID(id);
                found = names.emplace(id, module ? module->name().value_or("?") : "?").first;
            }
            return found->second;
        };
        if (program.options().json) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& change : changes) {
                list.push_back({{"browser", browserName(change.before->browserID())},
                                {"domain", change.before->domain()},
                                {"name", change.before->name()},
                                {"path", change.before->path()},
                                {"expires", GroupPresenter::iso8601(
                                                change.before->expiresDate()->timeIntervalSince1970())}});
            }
            std::printf("%s\n", GroupPresenter::text(
                                    {{"until", untilText}, {"count", changes.size()}, {"cookies", list}})
                                    .c_str());
        } else {
            for (const auto& change : changes) {
                // Domains and names are whatever the sites set; the tabs
                // between the fields are the program's own.
                using cookies::TerminalText::printable;
                std::printf(
                    "%s\t%s\t%s\t%s\n", printable(browserName(change.before->browserID())).c_str(),
                    printable(change.before->domain()).c_str(), printable(change.before->name()).c_str(),
                    GroupPresenter::iso8601(change.before->expiresDate()->timeIntervalSince1970()).c_str());
            }
            std::printf("%zu cookies would expire at %s instead (dry run, nothing was changed).\n",
                        changes.size(), untilText.c_str());
        }
        // A dry run with skipped stores exits kFailed, so a script can see that the list is
        // incomplete.
        return unreadable.empty() ? kDone : kFailed;
    }
    auto browser = program.makeCookieBrowser();
    const int status = CookieEditOptions::report(
        program, DACookieRewrite::throughBrowser(*browser).perform(changes), "capped");
    // A successful report becomes kFailed when stores were skipped; a failure status from `report`
    // is kept as it is.
    return status == kDone && !unreadable.empty() ? kFailed : status;
}

} // namespace quillmoor::cli
