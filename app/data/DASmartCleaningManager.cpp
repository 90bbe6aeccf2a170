/*
 * Stores smart cleaning rules as archives in a named table, each under the rule's name. Rules go
 * in through dataEquivalent and come back through initWithData, so the table holds
 * DASmartCleaningRule's archive format.
 */
#include "DASmartCleaningManager.h"

#include <fmt/format.h>

namespace quillmoor {

bool DASmartCleaningManager::addRule(const DASmartCleaningRule& rule) {
    return addArchive(rule.name(), rule.dataEquivalent());
}

bool DASmartCleaningManager::containsRule(const DASmartCleaningRule& rule) {
    // Several archives may share one name; a match on predicate and keepStatus in any of them
    // counts.
    for (const auto& archive : archivesNamed(rule.name())) {
        const auto stored = DASmartCleaningRule::initWithData(archive);
        if (stored.predicate() == rule.predicate() && stored.keepStatus() == rule.keepStatus()) {
            return true;
        }
    }
    return false;
}

bool DASmartCleaningManager::removeRule(const DASmartCleaningRule& rule) {
    return removeNamed(rule.name());
}

bool DASmartCleaningManager::renameRule(const std::string& oldName, const std::string& newName) {
    // The rewriter decodes the stored rule and sets the new name on it, so the name inside the
    // archive agrees with the table's new key.
    return renameNamed(oldName, newName, [](const Archive& archive, const std::string& name) {
        auto rule = DASmartCleaningRule::initWithData(archive);
        rule.setName(name);
        return rule.dataEquivalent();
    });
}

std::vector<DASmartCleaningRule> DASmartCleaningManager::availableRules() {
    std::vector<DASmartCleaningRule> rules;
    for (const auto& archive : archivesOrderedByName()) {
        rules.push_back(DASmartCleaningRule::initWithData(archive));
    }
    return rules;
}

std::vector<DASmartCleaningRule> DASmartCleaningManager::sampleRules() {
    DASmartCleaningRule rule("Retain iTunes Login Cookies");
    rule.setPredicate(fmt::format("secure == 1 && domain == \"{}\"", kSampleRuleDomain));
    rule.setKeepStatus(true);
    return {rule};
}

} // namespace quillmoor
