/*
 * Lists, saves, renames and removes saved cookie searches stored through DASavedSearchesManager.
 * run splits the arguments into an action and its operands and dispatches on them. save turns a
 * term and the --by fields into a predicate before storing it. Every successful change ends by
 * printing the list, either as JSON or as tab-separated name and predicate lines; usage errors
 * print kUsage.
 */
#include "SearchesCommand.h"

#include "Choices.h"

#include "DACookieBrowserSearch.h"
#include "DASavedSearchesManager.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

namespace {

constexpr const char* kUsage =
    "usage: searches [list | save NAME TERM [--by domain,name,value] | rename OLD NEW | remove NAME]";

} // namespace

CLI::App* SearchesCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "searches", "Show or change the saved cookie searches (list | save NAME TERM | rename | remove)");
    command->add_option("arguments", arguments_, "list, save NAME TERM, rename OLD NEW or remove NAME");
    // Values are split at commas and restricted to the three field names, which save relies on
    // when it maps them.
    acceptOnly(command->add_option("--by", by_, "What the term is looked for in: domain, name, value")
                   ->delimiter(','),
               {"domain", "name", "value"});
    return command;
}

int SearchesCommand::print(CliProgram& program) {
    const auto searches = DASavedSearchesManager(program.store()).availableSearches();
    if (program.options().json) {
        auto list = nlohmann::json::array();
        for (const auto& search : searches) {
            list.push_back({{"name", search.name()}, {"predicate", search.predicate()}});
        }
        std::printf("%s\n", GroupPresenter::text(list).c_str());
        return kDone;
    }
    for (const auto& search : searches) {
        std::printf("%s\t%s\n", cookies::TerminalText::printable(search.name()).c_str(),
                    cookies::TerminalText::printable(search.predicate()).c_str());
    }
    return kDone;
}

int SearchesCommand::save(CliProgram& program, const std::string& name, const std::string& term) {
    std::vector<int> options;
    // Anything that is neither domain nor name maps to kValue, since acceptOnly leaves value as
    // the only other possibility.
    for (const auto& field : by_) {
        options.push_back(field == "domain" ? DACookieBrowserSearch::kDomain
                          : field == "name" ? DACookieBrowserSearch::kName
                                            : DACookieBrowserSearch::kValue);
    }
    // The predicate is built first, so an empty name, an empty term and a term that yields no
    // predicate all fail alike as bad usage.
    const auto predicate = DACookieBrowserSearch::predicateForSearchTerm(term, options);
    if (name.empty() || term.empty() || !predicate) {
        return fail(kBadUsage, kUsage);
    }
    DASavedSearchesManager searches(program.store());
    // An existing name is refused rather than overwritten.
    if (searches.searchWithName(name)) {
        return fail(kFailed, fmt::format("there is a saved search named \"{}\" already", name));
    }
    if (!searches.addSearch(DASavedSearch(name, *predicate))) {
        return fail(kFailed, fmt::format("the search \"{}\" could not be stored", name));
    }
    // Unlike schedule, this prints the list after a save in text mode as well.
    return print(program);
}

int SearchesCommand::run(CliProgram& program) {
    const std::string action = arguments_.empty() ? "list" : arguments_.front();
    // operands is empty when only the action, or nothing at all, was given.
    const auto operands = arguments_.size() > 1
                              ? std::vector<std::string>(arguments_.begin() + 1, arguments_.end())
                              : std::vector<std::string>{};
    DASavedSearchesManager searches(program.store());
    if (action == "list" && operands.empty()) {
        return print(program);
    }
    if (action == "save" && operands.size() == 2) {
        return save(program, operands[0], operands[1]);
    }
    // rename needs both names, and the new one must not be empty. The old name is looked up first
    // so that a missing search gets its own message.
    if (action == "rename" && operands.size() == 2 && !operands[1].empty()) {
        if (!searches.searchWithName(operands[0])) {
            return fail(kFailed, fmt::format("there is no saved search named \"{}\"", operands[0]));
        }
        if (!searches.renameSearch(operands[0], operands[1])) {
            return fail(kFailed, fmt::format("the search \"{}\" could not be renamed", operands[0]));
        }
        return print(program);
    }
    if (action == "remove" && operands.size() == 1) {
        // The same lookup runs before removing, for the same distinct message.
        if (!searches.searchWithName(operands[0])) {
            return fail(kFailed, fmt::format("there is no saved search named \"{}\"", operands[0]));
        }
        if (!searches.removeSearchNamed(operands[0])) {
            return fail(kFailed, fmt::format("the search \"{}\" could not be removed", operands[0]));
        }
        return print(program);
    }
    return fail(kBadUsage, kUsage);
}

} // namespace quillmoor::cli
