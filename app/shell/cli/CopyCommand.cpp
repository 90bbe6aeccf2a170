#include "CopyCommand.h"

#include "TerminalText.h"

#include "GroupPresenter.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* CopyCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "copy", "Copy the cookies of domains from one browser's store into another's (undo takes them back)");
    command->add_option("domains", domains_, "The domains (each with its subdomains)")->required();
    command->add_option("--from", from_, "The browser whose cookies are copied")
        ->required()
        ->type_name("BROWSER");
    command->add_option("--to", to_, "The browser whose store takes the copies")
        ->required()
        ->type_name("BROWSER");
    command->add_flag("--replace", replace_,
                      "Replace the cookies the target holds under the same key (else they are skipped)");
    return command;
}

int CopyCommand::run(CliProgram& program) {
    const auto lock = program.lockStores();
    if (!lock) {
        return kFailed;
    }
    const auto from = program.browserNamed(from_);
    const auto to = program.browserNamed(to_);
    for (const auto& [module, name] : {std::pair{from, from_}, std::pair{to, to_}}) {
        if (!module) {
            return fail(kBadUsage, fmt::format("no installed browser is named \"{}\"", name));
        }
    }
    if (from->browserID() == to->browserID()) {
        return fail(kBadUsage, fmt::format("\"{}\" is both the source and the target; name two browsers",
                                           from->name().value_or(from_)));
    }
    const std::string fromName = from->name().value_or(from_);
    const std::string toName = to->name().value_or(to_);
    auto browser = program.makeCookieBrowser();
    if (const int status = program.loadView(*browser, ""); status != kDone) {
        return status;
    }
    const auto selection = DACookieCopy::select(*browser, domains_, from->browserID());
    if (!selection.missing.empty()) {
        std::string missing;
        for (const auto& domain : selection.missing) {
            missing += (missing.empty() ? "\"" : ", \"") + domain + "\"";
        }
        return fail(kFailed, fmt::format("{} has no cookies of {}; nothing was copied", fromName, missing));
    }
    DACookieCopy copy(*browser, DACookieInsertion::throughBrowser(*browser));
    // The command ends with the copy: its lists are not shown again.
    copy.setShowsCopies(false);
    return report(program, copy.copy(selection.cookies, to->browserID(), replace_), fromName, toName);
}

void CopyCommand::reportSkips(const DACookieCopy::Result& result) {
    for (const auto& [reason, count] : result.skipReasons()) {
        std::printf("%s\n",
                    cookies::TerminalText::printable(fmt::format("  skipped {}: {}", count, reason)).c_str());
    }
}

int CopyCommand::report(CliProgram& program, const DACookieCopy::Result& result, const std::string& from,
                        const std::string& to) const {
    using Status = DACookieCopy::Result::Status;
    if (program.options().json) {
        static const char* const kStatus[] = {"copied", "refused", "cancelled", "failed"};
        nlohmann::json document{{"from", from},
                                {"to", to},
                                {"status", kStatus[static_cast<int>(result.status)]},
                                {"copied", result.copied},
                                {"skipped", result.skipped},
                                {"replaced", result.replaced}};
        if (!result.skips.empty()) {
            auto skips = nlohmann::json::array();
            for (const auto& skip : result.skips) {
                skips.push_back({{"name", skip.cookie.name()},
                                 {"host", DACookieCopyPlan::hostOf(skip.cookie)},
                                 {"partition", skip.cookie.storeColumns().partition},
                                 {"reason", skip.reason}});
            }
            document["skips"] = std::move(skips);
        }
        if (!result.failures.empty()) {
            auto failed = nlohmann::json::array();
            for (const auto& failure : result.failures) {
                failed.push_back({{"name", failure.cookie.name()},
                                  {"domain", failure.cookie.domain()},
                                  {"reason", failure.reason}});
            }
            document["failed"] = std::move(failed);
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    switch (result.status) {
    case Status::Copied:
        if (!program.options().json) {
            // Browser names come from the desktop's files.
            std::printf(
                "Copied %zu cookies from %s to %s; skipped %zu the target holds already, replaced %zu.\n",
                result.copied, cookies::TerminalText::printable(from).c_str(),
                cookies::TerminalText::printable(to).c_str(), result.held(), result.replaced);
            reportSkips(result);
        }
        if (const std::size_t refused = result.refused(); refused > 0) {
            return fail(kFailed,
                        fmt::format("{} cookies were not copied, as a browser would refuse them", refused));
        }
        return kDone;
    case Status::Refused:
    case Status::Cancelled:
        return fail(kFailed, result.reason);
    case Status::Failed:
        program.reportFailures(result.failures, fmt::format("copied into {}", to),
                               result.restored ? "nothing was copied, the store is as it was"
                                               : "what was done is recorded: run `quillmoor undo` to take it "
                                                 "back");
        return kFailed;
    }
    return kFailed;
}

} // namespace quillmoor::cli
