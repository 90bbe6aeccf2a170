#pragma once

#include "DANamedArchiveTable.h"
#include "DASavedSearch.h"

#include <optional>
#include <vector>

namespace quillmoor {

// The store of saved cookie searches.
class DASavedSearchesManager : public DANamedArchiveTable {
  public:
    explicit DASavedSearchesManager(std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : DANamedArchiveTable(std::move(store), "SavedSearches", "kSavedSearch") {}
    // A manager writing inside a transaction owned elsewhere (DAStoreTransaction).
    explicit DASavedSearchesManager(const DAStoreTransaction& transaction)
        : DANamedArchiveTable(transaction, "SavedSearches", "kSavedSearch") {}

    bool addSearch(const DASavedSearch& search);
    // Whether a stored search has the same name and the same condition.
    bool containsSearch(const DASavedSearch& search);
    bool removeSearchNamed(const std::string& name);
    bool renameSearch(const std::string& oldName, const std::string& newName);
    // The last search of that name in name order.
    std::optional<DASavedSearch> searchWithName(const std::string& name);
    std::vector<DASavedSearch> availableSearches();
};

} // namespace quillmoor
