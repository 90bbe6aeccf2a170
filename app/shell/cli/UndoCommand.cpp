/*
 * Undoes the most recent recorded change. It takes the store lock, builds a cookie browser, a
 * trash over it and an undo over both, and asks the undo for its pending change. It loads the
 * groups unless the change is only a rewrite, then runs the undo. It reports the restored count,
 * plus the withdrawn count for copies and imports, as text or JSON. An incomplete undo becomes a
 * failure status once what could not be put back has been reported.
 */
#include "UndoCommand.h"

#include "DACookieBrowserTrash.h"
#include "DAUndoLastChange.h"
#include "GroupPresenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace quillmoor::cli {

CLI::App* UndoCommand::attach(CLI::App& app) {
    return app.add_subcommand(
        "undo",
        "Put back the cookies of the last cleaning, trashing, edit, addition or lifetime cap, or take "
        "back the last copy");
}

int UndoCommand::run(CliProgram& program) {
    // The lock is held until run returns; when it cannot be taken the command stops with kFailed
    // before anything is read.
    const auto lock = program.lockStores();
    if (!lock) {
        return kFailed;
    }
    auto browser = program.makeCookieBrowser();
    DACookieBrowserTrash trash(*browser);
    DAUndoLastChange undo(*browser, trash);
    const auto pending = undo.pending();
    // An empty pending with a problem means the record could not be used; an empty pending with no
    // problem just means nothing is recorded, handled below.
    if (!pending && !undo.problem().empty()) {
        return fail(kFailed, undo.problem() + " Nothing was undone.");
    }
    // A rewrite is undone in the stores alone; the groups are needed to put
    // removed cookies back into their lists.
    if (!pending || pending->kind() != DALastChange::Kind::Rewriting) {
        if (const int status = program.loadView(*browser, ""); status != kDone) {
            return status;
        }
    }
    if (!pending) {
        if (program.options().json) {
            std::printf("%s\n", GroupPresenter::text({{"restored", 0}, {"undone", nullptr}}).c_str());
        } else {
            std::printf("There is nothing to undo.\n");
        }
        return kDone;
    }
    const bool complete = undo.undo(*pending);
    // Indexed by the underlying value of kind(), so these names must stay in the enumerators'
    // order.
    static const char* const kWhat[] = {"cleaning", "trashing", "cookie change", "copy", "import"};
    // A change of several kinds (a killed run and what came after it) is a change.
    const auto kind = pending->kind();
    const char* what = kind ? kWhat[static_cast<int>(*kind)] : "change";
    // A copy or import among the steps, even inside a mixed change, makes the report also give the
    // withdrawn count.
    const bool copy = std::any_of(pending->steps.begin(), pending->steps.end(), [](const auto& step) {
        return step.kind == DALastChange::Kind::Copying || step.kind == DALastChange::Kind::Importing;
    });
    if (program.options().json) {
        nlohmann::json document{{"restored", undo.restoredCount()}, {"undone", what}, {"complete", complete}};
        if (copy) {
            document["withdrawn"] = undo.withdrawnCount();
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    } else if (copy) {
        // Only a change wholly of the Importing kind says "imported"; a mixed change that contains
        // an import says "copied".
        const bool imported = kind == DALastChange::Kind::Importing;
        std::printf("Undid the last %s: %zu %s cookies were taken out and %zu cookies put back.\n", what,
                    undo.withdrawnCount(), imported ? "imported" : "copied", undo.restoredCount());
    } else {
        std::printf("Undid the last %s: %zu cookies are back.\n", what, undo.restoredCount());
    }
    // Rewrite problems come before the ordinary failures: a refusal ends with its own message, and
    // rewrite failures are listed before the retry message.
    if (!complete && (undo.rewriteRefusal() || !undo.rewriteFailures().empty())) {
        if (const auto& refusal = undo.rewriteRefusal()) {
            return fail(kFailed, *refusal + " Nothing was undone.");
        }
        program.reportFailures(undo.rewriteFailures(), "put back",
                               "the undo record keeps them for the next undo");
        return fail(kFailed, "the undo was incomplete; run undo again");
    }
    if (!complete) {
        // A status other than kDone from reportFailures is passed on; otherwise the incomplete
        // undo still fails with kFailed.
        const int status = program.reportFailures(undo.failures(), "put back",
                                                  "the undo record keeps them for the next undo");
        return status == kDone ? fail(kFailed, "the undo was cancelled or incomplete; run undo again")
                               : status;
    }
    return kDone;
}

} // namespace quillmoor::cli
