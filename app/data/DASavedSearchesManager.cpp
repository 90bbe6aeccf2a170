/*
 * Stores saved searches as keyed archives in the "SavedSearches" named-archive table. Each method
 * converts between DASavedSearch and the table's per-name archives.
 */
#include "DASavedSearchesManager.h"

namespace quillmoor {

bool DASavedSearchesManager::addSearch(const DASavedSearch& search) {
    return addArchive(search.name(), cookies::KeyedArchiver::archivedDataWithRootObject(search));
}

bool DASavedSearchesManager::containsSearch(const DASavedSearch& search) {
    // More than one archive may share a name, so a match needs both the same name and the same
    // predicate text.
    for (const auto& archive : archivesNamed(search.name())) {
        if (DASavedSearch::initWithCoder(cookies::KeyedUnarchiver(archive)).predicate() ==
            search.predicate()) {
            return true;
        }
    }
    return false;
}

bool DASavedSearchesManager::removeSearchNamed(const std::string& name) {
    return removeNamed(name);
}

bool DASavedSearchesManager::renameSearch(const std::string& oldName, const std::string& newName) {
    // The stored archive is rewritten with the new name, so the name inside it matches the name it
    // is filed under.
    return renameNamed(oldName, newName, [](const Archive& archive, const std::string& name) {
        auto search = DASavedSearch::initWithCoder(cookies::KeyedUnarchiver(archive));
        search.setName(name);
        return cookies::KeyedArchiver::archivedDataWithRootObject(search);
    });
}

std::optional<DASavedSearch> DASavedSearchesManager::searchWithName(const std::string& name) {
    std::optional<DASavedSearch> found;
    // Every search is decoded; a later match replaces an earlier one, so the last match in name
    // order is returned.
    for (auto& search : availableSearches()) {
        if (search.name() == name) {
            found = std::move(search);
        }
    }
    return found;
}

std::vector<DASavedSearch> DASavedSearchesManager::availableSearches() {
    std::vector<DASavedSearch> searches;
    for (const auto& archive : archivesOrderedByName()) {
        searches.push_back(DASavedSearch::initWithCoder(cookies::KeyedUnarchiver(archive)));
    }
    return searches;
}

} // namespace quillmoor
