#pragma once

#include "DANamedArchiveTable.h"
#include "DASmartCleaningRule.h"

#include <vector>

namespace quillmoor {

// The store of smart cleaning rules.
class DASmartCleaningManager : public DANamedArchiveTable {
  public:
    // The web domain the sample rule keeps the secure cookies of.
    static constexpr const char* kSampleRuleDomain = "apple.com";

    explicit DASmartCleaningManager(std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : DANamedArchiveTable(std::move(store), "SmartCleaningRules", "kSmartCleaningRule") {}
    // A manager writing inside a transaction owned elsewhere (DAStoreTransaction).
    explicit DASmartCleaningManager(const DAStoreTransaction& transaction)
        : DANamedArchiveTable(transaction, "SmartCleaningRules", "kSmartCleaningRule") {}

    bool addRule(const DASmartCleaningRule& rule);
    // Whether a stored rule is the same as this one: the same name, condition
    // and verdict (colour and whether it is on do not make another rule).
    bool containsRule(const DASmartCleaningRule& rule);
    bool removeRule(const DASmartCleaningRule& rule);
    bool renameRule(const std::string& oldName, const std::string& newName);
    // Every stored rule, ordered by name.
    std::vector<DASmartCleaningRule> availableRules();
    // The rule installed at first start (not stored by this call).
    static std::vector<DASmartCleaningRule> sampleRules();
};

} // namespace quillmoor
