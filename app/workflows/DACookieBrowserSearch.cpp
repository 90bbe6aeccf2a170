/*
 * Turns a search term into a condition over a group's domain, cookie names and cookie values,
 * tests a condition against groups through the browser's look-ups, and hands the matches to the
 * browser as its listed groups. A typed search and a saved search both go through `filter`, which
 * tests every group the browser holds, not only the listed ones. The last term and condition are
 * remembered only once they produced a list, so `endSearchOperation` stores the search the user
 * saw. Sorting reads one key per listed group, stable-sorts, and hands the same groups back in the
 * new order.
 */
#include "DACookieBrowserSearch.h"

#include "DAAlert.h"
#include "DAPredicate.h"
#include "DASavedSearchesManager.h"
#include "DATranslation.h"

#include <algorithm>

namespace quillmoor {

const std::vector<std::string>& DACookieBrowserSearch::sortableColumns() {
    static const std::vector<std::string> columns = {"unread", "domain",     "bookmarked", "secure",
                                                     "tracks", "listStatus", "shouldKeep"};
    return columns;
}

// Options other than the three tags add no clause, so a list of only unknown tags answers nothing.
// Example: term `a"b` with kDomain gives `domain CONTAINS[cd] "a\"b"`.
std::optional<std::string> DACookieBrowserSearch::predicateForSearchTerm(const std::string& term,
                                                                         const std::vector<int>& options) {
    // The term is escaped as a quoted text of the condition language, so any
    // character in it is matched literally and none changes the condition.
    std::string quoted = "\"";
    for (const char c : term) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';

    std::string predicate;
    for (const int option : options) {
        switch (option) {
        case kDomain:
            predicate += "domain CONTAINS[cd] " + quoted + " OR ";
            break;
        case kName:
            predicate += "count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] " + quoted + ")) > 0 OR ";
            break;
        case kValue:
            predicate += "count:(SUBQUERY(cookies, $x, $x.value CONTAINS[cd] " + quoted + ")) > 0 OR ";
            break;
        default:
            break;
        }
    }
    if (predicate.empty()) {
        return std::nullopt;
    }
    // Cuts the "OR " trailing the last clause, so kDomain and kName give two clauses joined by a
    // single OR.
    predicate.resize(predicate.size() - 3);
    return predicate;
}

std::optional<std::vector<DACookieBrowser::Group>>
DACookieBrowserSearch::groupsMatching(const std::string& predicateText,
                                      const std::vector<DACookieBrowser::Group>& groups) const {
    // A condition that does not parse answers nothing rather than an empty list, so callers can
    // tell a bad condition from one that matches no group.
    const auto predicate = DAPredicate::predicateWithFormat(predicateText);
    if (!predicate) {
        return std::nullopt;
    }
    // The look-ups are fetched once and shared by every group's evaluation.
    const auto lookUps = browser_.lookUps();
    std::vector<DACookieBrowser::Group> matching;
    for (const auto& group : groups) {
        if (predicate->evaluateWithObject(DASourceTabItemValues::make(*group, lookUps))) {
            matching.push_back(group);
        }
    }
    return matching;
}

bool DACookieBrowserSearch::filter(const std::string& predicateText) {
    // Matches are taken from all groups, so a search replaces a one-browser view.
    auto matching = groupsMatching(predicateText, browser_.groups());
    if (!matching) {
        return false;
    }
    browser_.setListedGroups(std::move(*matching));
    return true;
}

bool DACookieBrowserSearch::searchFieldDidUpdateWithTerm(const std::string& term,
                                                         const std::vector<int>& options) {
    // An empty term also forgets the last search, so a later `endSearchOperation` stores nothing.
    if (term.empty()) {
        browser_.showAllBrowsers();
        lastTerm_.clear();
        lastPredicate_.clear();
        return true;
    }
    const auto predicate = predicateForSearchTerm(term, options);
    if (!predicate) {
        DAAlert::alertWithMessageText(browser_.userInterface(),
                                      tr("Please choose at least one criterion to use for your search."), "",
                                      true);
        return false;
    }
    // The term is remembered only after its condition parsed and the list changed.
    if (!filter(*predicate)) {
        return false;
    }
    lastTerm_ = term;
    lastPredicate_ = *predicate;
    return true;
}

bool DACookieBrowserSearch::endSearchOperation() {
    if (lastTerm_.empty()) {
        return false;
    }
    return DASavedSearchesManager(browser_.store()).addSearch(DASavedSearch(lastTerm_, lastPredicate_));
}

bool DACookieBrowserSearch::showSavedSearch(const std::string& name) {
    const auto search = DASavedSearchesManager(browser_.store()).searchWithName(name);
    // A missing search stops here, before any condition is parsed.
    return search && filter(search->predicate());
}

bool DACookieBrowserSearch::sortBy(const std::string& column, bool ascending) {
    const auto& columns = sortableColumns();
    // An unknown column is refused before the listed groups are read or changed.
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
        return false;
    }
    auto groups = browser_.listedGroups();
    // Each group's key is read once: the list and keep columns ask the store.
    std::vector<std::pair<long, DACookieBrowser::Group>> keyed;
    for (const auto& group : groups) {
        // The domain column keeps key 0 for every group: its order comes from the comparator,
        // which compares domains directly.
        long key = 0;
        if (column == "unread") {
            key = group->unread;
        } else if (column == "bookmarked") {
            key = group->bookmarked;
        } else if (column == "secure") {
            key = group->secure;
        } else if (column == "tracks") {
            key = group->tracks;
        } else if (column == "listStatus") {
            key = browser_.listStatus(*group);
        } else if (column == "shouldKeep") {
            key = browser_.shouldKeep(*group);
        }
        keyed.emplace_back(key, group);
    }
    // The sort is stable, so groups with equal keys keep their previous order; sorting by "secure"
    // after "domain" leaves each secure block in domain order. Booleans are keys 0 and 1, so
    // ascending puts false first.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (column == "domain") {
            return ascending ? a.second->domain() < b.second->domain()
                             : b.second->domain() < a.second->domain();
        }
        return ascending ? a.first < b.first : b.first < a.first;
    });
    groups.clear();
    for (auto& [key, group] : keyed) {
        groups.push_back(std::move(group));
    }
    // Reordering keeps the browser's current view (one browser or all) instead of resetting it.
    browser_.reorderListedGroups(std::move(groups));
    return true;
}

} // namespace quillmoor
