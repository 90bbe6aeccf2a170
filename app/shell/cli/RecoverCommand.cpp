/*
 * Handles a damaged program store without opening it the normal way. It first tries to open the
 * store, and only when that fails does it restore the last good copy or start afresh, whichever
 * flag was given. Without either flag it only reports the problem and fails.
 */
#include "RecoverCommand.h"

#include "DAProgramStoreRecovery.h"
#include "DATranslation.h"
#include "Environment.h"
#include "GroupPresenter.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* RecoverCommand::attach(CLI::App& app) {
    command_ = app.add_subcommand(
        "recover", "Repair Quillmoor's own damaged data: restore its last good copy or start afresh");
    auto* restore = command_->add_flag("--restore", restore_, "Go back to the last good copy of the data");
    auto* afresh =
        command_->add_flag("--start-afresh", startAfresh_, "Begin again with empty lists, rules and trash");
    // excludes makes CLI11 reject a command line that has both flags, so run sees at most one of
    // them.
    restore->excludes(afresh);
    return command_;
}

int RecoverCommand::run(CliProgram& program) {
    if (const int status = program.prepare(); status != kDone) {
        return status;
    }
    const auto folder = cookies::Environment::current().programDataFolder();
    DAApplicationStore::OpenProblem problem;
    // A store that opens is left untouched even when a flag asks for recovery; the message changes
    // only with whether a flag was given.
    if (DAApplicationStore::open(folder, &problem)) {
        if (!restore_ && !startAfresh_) {
            std::printf("%s\n", tr("Quillmoor's data is sound; there is nothing to recover.").c_str());
        } else {
            std::printf("%s\n", tr("Quillmoor's data is sound, so it was left as it is.").c_str());
        }
        return kDone;
    }
    if (!restore_ && !startAfresh_) {
        // With no flag, a damaged store is reported with its folder and reason, while other open
        // problems report only the reason.
        return fail(kFailed, problem.damaged ? damagedStoreMessage(folder, problem.reason) : problem.reason);
    }
    DAProgramStoreRecovery recovery(folder);
    std::string error;
    const bool done = restore_ ? recovery.restoreLastGoodCopy(&error) : recovery.startAfresh(&error);
    if (!done) {
        return fail(kFailed, trf("the data could not be recovered: {}", error));
    }
    // After a restore, the store is opened again to check the copy; starting afresh is not checked
    // this way.
    if (restore_ && !DAApplicationStore::open(folder, &problem)) {
        return fail(kFailed, trf("the last good copy does not open either: {}", problem.reason));
    }
    // An empty string stands for a file that was not kept. In JSON, damaged is always present, but
    // lastGood appears only when that copy was kept.
    const std::string kept = recovery.keptDamagedStore() ? recovery.keptDamagedStore()->string() : "";
    const std::string lastGood = recovery.keptLastGoodCopy() ? recovery.keptLastGoodCopy()->string() : "";
    if (program.options().json) {
        nlohmann::json document{{"recovered", restore_ ? "restored" : "afresh"}, {"damaged", kept}};
        if (!lastGood.empty()) {
            document["lastGood"] = lastGood;
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    }
    std::string detail = kept.empty() ? "" : trf("The damaged file was kept as \"{}\".", kept);
    if (!lastGood.empty()) {
        detail += (detail.empty() ? "" : " ") + trf("The last good copy was kept as \"{}\".", lastGood);
    }
    program.ui().showMessage(restore_ ? tr("Quillmoor's data was restored from its last good copy.")
                                      : tr("Quillmoor starts afresh with empty lists."),
                             detail, UserInterface::Style::Informational);
    return kDone;
}

} // namespace quillmoor::cli
