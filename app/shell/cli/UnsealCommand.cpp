/*
 * Writes plain copies of sealed files into a chosen folder. It only prepares the program, without
 * a store lock or cookie browser, and builds the data key from the program data folder. Each
 * source path goes to the unsealer, which yields one outcome per file: unsealed, copied because it
 * was not sealed, or failed. Text mode prints each outcome as it comes; JSON mode gathers them
 * into three arrays printed once at the end.
 */
#include "UnsealCommand.h"

#include "DADataKey.h"
#include "DASealedCopyUnsealer.h"
#include "DATranslation.h"
#include "Environment.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* UnsealCommand::attach(CLI::App& app) {
    // command_ is kept so chosen() can tell whether this subcommand was parsed.
    command_ = app.add_subcommand(
        "unseal", "Write plain copies of sealed store backups or set-aside data into a folder");
    command_->add_option("paths", sources_, "Sealed files or folders (in Store Backups, for one)")
        ->type_name("PATH")
        ->required();
    command_->add_option("--to", destination_, "The folder the plain copies go to")
        ->type_name("FOLDER")
        ->required();
    return command_;
}

int UnsealCommand::run(CliProgram& program) {
    if (const int status = program.prepare(); status != kDone) {
        return status;
    }
    DADataKey key(cookies::Environment::current().programDataFolder());
    DASealedCopyUnsealer unsealer(key);
    auto unsealed = nlohmann::json::array();
    auto copied = nlohmann::json::array();
    auto failed = nlohmann::json::array();
    const bool json = program.options().json;
    using Kind = DASealedCopyUnsealer::Outcome::Kind;
    using cookies::TerminalText::printable;
    for (const auto& source : sources_) {
        for (const auto& outcome : unsealer.unseal(source, destination_)) {
            const auto from = outcome.from.string();
            const auto to = outcome.to.string();
            if (outcome.kind == Kind::Failed) {
                failed.push_back({{"file", from}, {"reason", outcome.problem}});
                (void)fail(kFailed, trf("\"{}\" was not unsealed: {}", from, outcome.problem));
                continue;
            }
            (outcome.kind == Kind::Unsealed ? unsealed : copied).push_back({{"from", from}, {"to", to}});
            if (!json) {
                std::printf("%s\n",
                            printable(outcome.kind == Kind::Unsealed
                                          ? trf("Unsealed \"{}\" to \"{}\".", from, to)
                                          : trf("Copied \"{}\" to \"{}\"; it was not sealed.", from, to))
                                .c_str());
            }
        }
    }
    if (json) {
        std::printf(
            "%s\n",
            GroupPresenter::text({{"unsealed", unsealed}, {"copied", copied}, {"failed", failed}}).c_str());
    }
    // Sources that yield no outcome at all make the run fail, even though no single file failed.
    if (unsealed.empty() && copied.empty() && failed.empty()) {
        return fail(kFailed, tr("there was no file to unseal"));
    }
    // One failed file is enough to make the exit status kFailed, even when others were unsealed or
    // copied.
    return failed.empty() ? kDone : kFailed;
}

} // namespace quillmoor::cli
