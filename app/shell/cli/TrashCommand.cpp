/*
 * Lists the trash, empties it, moves domains into it and puts one back, each through
 * DACookieBrowserTrash over a new cookie browser. run splits the action from its operands. add and
 * restore first take the store lock, report each moved domain through the user interface, and fold
 * per-cookie failures into the exit status through reportFailures. In JSON mode a small result
 * object is printed before those messages.
 */
#include "TrashCommand.h"

#include "DACookieBrowserTrash.h"
#include "DATranslation.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* TrashCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "trash", "Delete domains by hand, put them back or empty the trash (list | add DOMAIN... | "
                 "restore DOMAIN | empty)");
    command->add_option("arguments", arguments_, "list, add DOMAIN..., restore DOMAIN or empty");
    return command;
}

int TrashCommand::print(CliProgram& program) {
    auto browser = program.makeCookieBrowser();
    const GroupPresenter presenter(program.filter(), *browser);
    DACookieBrowserTrash trash(*browser);
    // contents is read first; a non-empty problem afterwards means the trash could not be read,
    // and nothing is printed.
    const auto contents = trash.contents();
    if (!trash.problem().empty()) {
        return fail(kFailed, trash.problem());
    }
    if (program.options().json) {
        auto document = nlohmann::json::array();
        for (const auto& item : contents) {
            document.push_back(presenter.json(item));
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return kDone;
    }
    for (const auto& item : contents) {
        std::printf("%s\n", cookies::TerminalText::printable(
                                trf("{}  {} cookies", item.domain(), item.cookies().size()))
                                .c_str());
    }
    // An empty trash prints a note in text mode; JSON mode gets an empty array.
    if (contents.empty()) {
        std::printf("%s\n", tr("The trash is empty.").c_str());
    }
    return kDone;
}

int TrashCommand::run(CliProgram& program) {
    const std::string action = arguments_.empty() ? "list" : arguments_.front();
    // With no arguments both ends are end(), which gives no operands.
    const std::vector<std::string> operands(arguments_.empty() ? arguments_.end() : arguments_.begin() + 1,
                                            arguments_.end());
    if (action == "list" && operands.empty()) {
        return print(program);
    }
    if (action == "empty" && operands.empty()) {
        auto browser = program.makeCookieBrowser();
        const auto count = DACookieBrowserTrash(*browser).emptyTrash();
        if (program.options().json) {
            std::printf("%s\n", GroupPresenter::text(nlohmann::json{{"emptied", count}}).c_str());
        }
        // The message is shown in JSON mode too, after the count object.
        program.ui().showMessage(trf("{} domains were removed from the trash for good.", count), "",
                                 UserInterface::Style::Informational);
        return kDone;
    }
    if (action == "add" && !operands.empty()) {
        // The lock result stays in scope until the branch returns. An empty result ends with
        // kFailed before anything is loaded.
        const auto lock = program.lockStores();
        if (!lock) {
            return kFailed;
        }
        auto browserPtr = program.makeCookieBrowser();
        auto& browser = *browserPtr;
        if (const int status = program.loadView(browser, ""); status != kDone) {
            return status;
        }
        std::vector<DACookieBrowser::Group> groups;
        // Every domain must be found before anything moves; the first missing one fails the whole
        // command.
        for (const auto& domain : operands) {
            auto group = browser.groupWithDomain(domain);
            if (!group) {
                return fail(kFailed,
                            fmt::format("no cookies of \"{}\" were found; nothing was trashed", domain));
            }
            groups.push_back(std::move(group));
        }
        DACookieBrowserTrash trash(browser);
        const auto trashing = trash.trashObjects(groups);
        // No result means nothing moved. The trash's own problem text is used when there is one.
        if (!trashing) {
            if (!trash.problem().empty()) {
                return fail(kFailed, trash.problem() + " Nothing was trashed.");
            }
            return fail(kFailed, "nothing was trashed");
        }
        // A refusal fails the command even though a result came back.
        if (trashing->removal.refusal) {
            return fail(kFailed, *trashing->removal.refusal);
        }
        const auto& trashed = trashing->trashed;
        if (program.options().json) {
            std::printf("%s\n", GroupPresenter::text(nlohmann::json{{"trashed", trashed}}).c_str());
        }
        for (const auto& domain : trashed) {
            program.ui().showMessage(
                trf("\"{}\" was moved to the trash; its cookies were removed from the browsers.", domain), "",
                UserInterface::Style::Informational);
        }
        const int status = program.reportFailures(trashing->removal.failures, "removed");
        // Example: three groups with two trashed give kFailed, whatever reportFailures returned;
        // otherwise its status stands.
        return trashed.size() == groups.size() ? status : kFailed;
    }
    if (action == "restore" && operands.size() == 1) {
        const auto lock = program.lockStores();
        if (!lock) {
            return kFailed;
        }
        auto browser = program.makeCookieBrowser();
        DACookieBrowserTrash trash(*browser);
        const auto& domain = operands.front();
        // holds can be false because the trash could not be read, and a non-empty problem tells
        // that case apart from a domain that simply is not there.
        if (!trash.holds(domain)) {
            if (!trash.problem().empty()) {
                return fail(kFailed, trash.problem() + " Nothing was put back.");
            }
            return fail(kFailed, fmt::format("\"{}\" is not in the trash", domain));
        }
        const auto restored = trash.restoreObjectFromTrash(domain);
        if (!restored) {
            return fail(kFailed, fmt::format("\"{}\" was not put back; it stays in the trash", domain));
        }
        // returned counts the cookies that were put back; left holds those that were not and stay
        // in the trash.
        const std::size_t returned = restored->returned.size();
        if (program.options().json) {
            const nlohmann::json document = {{"restored", restored->domain},
                                             {"cookies", returned},
                                             {"left", restored->left.size()},
                                             {"trashUpdated", restored->trashUpdated}};
            std::printf("%s\n", GroupPresenter::text(document).c_str());
        }
        program.ui().showMessage(
            trf("\"{}\" was put back: {} cookies returned to the browsers.", restored->domain, returned), "",
            UserInterface::Style::Informational);
        // Failures are reported before the trashUpdated check, so both messages can appear. If
        // trashUpdated is false, kFailed replaces their status.
        const int status = program.reportFailures(restored->left, "put back", "they stay in the trash");
        if (!restored->trashUpdated) {
            return fail(kFailed, trf("\"{}\" could not leave the trash (is the disk full or the data folder "
                                     "read-only?); its cookies are in the browsers and in the trash",
                                     restored->domain));
        }
        return status;
    }
    // Reached for an unknown action or a wrong number of operands.
    return fail(kBadUsage, "usage: trash [list | add DOMAIN... | restore DOMAIN | empty]");
}

} // namespace quillmoor::cli
