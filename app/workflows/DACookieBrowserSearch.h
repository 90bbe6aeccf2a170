#pragma once

#include "DACookieBrowser.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Narrowing and ordering what the cookie browser lists: a search over the
// domains, cookie names and values of all groups, a saved search, and sorting
// by one column.
class DACookieBrowserSearch {
  public:
    // Search option tags.
    enum Option { kDomain = 0, kName = 1, kValue = 2 };
    // The columns that sort.
    static const std::vector<std::string>& sortableColumns();

    explicit DACookieBrowserSearch(DACookieBrowser& browser) : browser_(browser) {}

    // The condition of a search, the term matched literally, ignoring case
    // and diacritics; nothing when no option is given.
    static std::optional<std::string> predicateForSearchTerm(const std::string& term,
                                                             const std::vector<int>& options);

    // Lists the groups of all browsers the term matches; an empty term lists
    // them all. False (said to the user) when no option is given.
    bool searchFieldDidUpdateWithTerm(const std::string& term, const std::vector<int>& options);
    // Stores the last search under its term; false when there was none or it
    // could not be stored.
    bool endSearchOperation();

    // Lists the groups that a saved search matches. False when there is no
    // search of that name or its condition does not parse.
    bool showSavedSearch(const std::string& name);

    // The groups a condition holds for; nothing when it does not parse.
    std::optional<std::vector<DACookieBrowser::Group>>
    groupsMatching(const std::string& predicate, const std::vector<DACookieBrowser::Group>& groups) const;

    // Sorts the listed groups by a column; false for a column that does not
    // sort. Booleans sort false first when ascending.
    bool sortBy(const std::string& column, bool ascending);

  private:
    bool filter(const std::string& predicate);

    DACookieBrowser& browser_;
    std::string lastTerm_;
    std::string lastPredicate_;
};

} // namespace quillmoor
