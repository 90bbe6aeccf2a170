/*
 * Lists, adds, renames and removes smart cleaning rules in the program store. The positional
 * arguments hold an action word and its operands, and run dispatches on the action and the number
 * of operands. Any other combination is bad usage. Every successful change ends by printing the
 * full rule list, as text lines or JSON.
 */
#include "RulesCommand.h"

#include "DAPredicate.h"
#include "DASmartCleaningManager.h"
#include "DASourcesTab.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace quillmoor::cli {

namespace {

constexpr const char* kUsage =
    "usage: rules [list | add NAME --match PREDICATE [--keep|--clean] | rename OLD NEW | remove NAME]";

// Names are compared exactly, so names that differ only in case count as different rules.
bool hasRule(DASmartCleaningManager& rules, const std::string& name) {
    const auto all = rules.availableRules();
    return std::any_of(all.begin(), all.end(), [&](const auto& rule) { return rule.name() == name; });
}

} // namespace

CLI::App* RulesCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "rules",
        "Show or change the smart cleaning rules (list | add NAME --match PREDICATE | rename | remove)");
    command->add_option("arguments", arguments_, "list, add NAME, rename OLD NEW or remove NAME");
    command->add_option("--match", match_,
                        "The condition over domain groups, e.g. 'domain ENDSWITH \"x.com\"'");
    // --keep and --clean exclude each other. Since only keep_ is stored in the rule, giving
    // neither flag also makes a clean rule.
    auto* keep = command->add_flag("--keep", keep_, "Keep the cookies of the matching groups");
    command->add_flag("--clean", clean_, "Remove the cookies of the matching groups (the default)")
        ->excludes(keep);
    return command;
}

int RulesCommand::print(CliProgram& program) {
    const auto rules = DASmartCleaningManager(program.store()).availableRules();
    if (program.options().json) {
        auto list = nlohmann::json::array();
        for (const auto& rule : rules) {
            list.push_back({{"name", rule.name()},
                            {"keep", rule.keepStatus()},
                            {"enabled", rule.enabled()},
                            {"predicate", rule.predicate()}});
        }
        std::printf("%s\n", GroupPresenter::text(list).c_str());
        return kDone;
    }
    for (const auto& rule : rules) {
        // Tab-separated columns of name, keep or clean, and predicate; the name and predicate go
        // through printable because they come from the store.
        std::printf("%s\t%s\t%s\n", cookies::TerminalText::printable(rule.name()).c_str(),
                    rule.keepStatus() ? "keep" : "clean",
                    cookies::TerminalText::printable(rule.predicate()).c_str());
    }
    return kDone;
}

int RulesCommand::add(CliProgram& program, const std::string& name) {
    // ruleEditorMayClose decides whether the name is acceptable, the same check applied to
    // rename's new name. A refusal is bad usage, not a failure.
    if (!DASourcesTab::ruleEditorMayClose(name)) {
        return fail(kBadUsage, fmt::format("a rule needs a name of its own, not \"{}\"", name));
    }
    if (match_.empty()) {
        return fail(kBadUsage, "rules add needs --match PREDICATE");
    }
    std::string error;
    // The predicate is parsed with no arguments only to check it; the rule keeps the original
    // text.
    if (!DAPredicate::predicateWithFormat(match_, {}, &error)) {
        return fail(kBadUsage, fmt::format("the condition \"{}\" does not parse: {}", match_, error));
    }
    DASmartCleaningManager rules(program.store());
    // A duplicate name counts as a failure rather than bad usage, and it is caught before the rule
    // is built.
    if (hasRule(rules, name)) {
        return fail(kFailed, fmt::format("there is a rule named \"{}\" already", name));
    }
    DASmartCleaningRule rule(name);
    rule.setPredicate(match_);
    rule.setKeepStatus(keep_);
    rule.setEnabled(true);
    if (!rules.addRule(rule)) {
        return fail(kFailed, fmt::format("the rule \"{}\" could not be stored", name));
    }
    return print(program);
}

int RulesCommand::run(CliProgram& program) {
    // No arguments means list. For "rename a b", the action is rename and the operands are a and
    // b.
    const std::string action = arguments_.empty() ? "list" : arguments_.front();
    const auto operands = arguments_.size() > 1
                              ? std::vector<std::string>(arguments_.begin() + 1, arguments_.end())
                              : std::vector<std::string>{};
    DASmartCleaningManager rules(program.store());
    // Each action needs an exact number of operands, so "list x" or "remove" alone falls through
    // to the usage message.
    if (action == "list" && operands.empty()) {
        return print(program);
    }
    if (action == "add" && operands.size() == 1) {
        return add(program, operands.front());
    }
    if (action == "rename" && operands.size() == 2) {
        // The new name is checked before the old one is looked up, so a bad new name is bad usage
        // even when the old rule does not exist.
        if (!DASourcesTab::ruleEditorMayClose(operands[1])) {
            return fail(kBadUsage, fmt::format("a rule needs a name of its own, not \"{}\"", operands[1]));
        }
        if (!hasRule(rules, operands[0])) {
            return fail(kFailed, fmt::format("there is no rule named \"{}\"", operands[0]));
        }
        if (!rules.renameRule(operands[0], operands[1])) {
            return fail(kFailed, fmt::format("the rule \"{}\" could not be renamed", operands[0]));
        }
        return print(program);
    }
    if (action == "remove" && operands.size() == 1) {
        if (!hasRule(rules, operands[0])) {
            return fail(kFailed, fmt::format("there is no rule named \"{}\"", operands[0]));
        }
        // Removal goes by a rule built from the name alone.
        if (!rules.removeRule(DASmartCleaningRule(operands[0]))) {
            return fail(kFailed, fmt::format("the rule \"{}\" could not be removed", operands[0]));
        }
        return print(program);
    }
    return fail(kBadUsage, kUsage);
}

} // namespace quillmoor::cli
