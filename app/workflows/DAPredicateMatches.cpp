/*
 * Caches, per condition and per group address, whether each group matches, and asks the search
 * only about groups it has no current answer for. Conditions that read looked-up values bypass the
 * cache entirely, and a condition that fails to parse drops its whole cache.
 */
#include "DAPredicateMatches.h"

#include <unordered_set>

namespace quillmoor {

bool DAPredicateMatches::readsLookedUpValues(const std::string& predicate) {
    // A plain substring test: any mention of either name, wherever it stands in the text, sends
    // the condition past the cache.
    return predicate.find("listStatus") != std::string::npos ||
           predicate.find("visitCount") != std::string::npos;
}

void DAPredicateMatches::prune(Answers& answers, const std::vector<DACookieBrowser::Group>& groups) {
    Answers kept;
    kept.reserve(groups.size());
    for (const auto& group : groups) {
        if (const auto found = answers.find(group.get()); found != answers.end()) {
            kept.insert(*found);
        }
    }
    answers = std::move(kept);
}

std::optional<std::vector<DACookieBrowser::Group>>
DAPredicateMatches::matching(const std::string& predicate,
                             const std::vector<DACookieBrowser::Group>& groups) {
    if (readsLookedUpValues(predicate)) {
        return search_.groupsMatching(predicate, groups);
    }
    // Creates an empty answer table the first time a condition is seen.
    auto& known = answers_[predicate];
    // An address seen before answers only while its object is still alive:
    // a new group may be made where a dropped one was.
    std::vector<DACookieBrowser::Group> unknown;
    for (const auto& group : groups) {
        const auto found = known.find(group.get());
        if (found == known.end() || found->second.group.lock() != group) {
            unknown.push_back(group);
        }
    }
    if (!unknown.empty()) {
        const auto matched = search_.groupsMatching(predicate, unknown);
        if (!matched) {
            // The table created above is erased again, so an unparsable condition leaves nothing
            // behind.
            answers_.erase(predicate);
            return std::nullopt;
        }
        std::unordered_set<const DASourceTabItem*> yes;
        for (const auto& group : *matched) {
            yes.insert(group.get());
        }
        for (const auto& group : unknown) {
            known[group.get()] = {group, yes.contains(group.get())};
        }
    }
    // Answers of groups gone from the lists are dropped now and then.
    if (known.size() > 2 * groups.size() + 64) {
        prune(known, groups);
    }
    std::vector<DACookieBrowser::Group> result;
    for (const auto& group : groups) {
        // Every group given has an answer here, either kept or filled in above, and pruning keeps
        // exactly those, so `at` finds each one.
        if (known.at(group.get()).matches) {
            result.push_back(group);
        }
    }
    return result;
}

} // namespace quillmoor
