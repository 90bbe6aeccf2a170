#pragma once

#include "DACookieBrowser.h"
#include "DACookieBrowserSearch.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmoor {

// Which groups a condition (a saved search's, a smart rule's) holds for,
// remembered per group object: a group is replaced when it changes, never
// changed in place, so a group object kept from one look to the next keeps
// its answer and only new objects are asked. A condition that reads a
// domain's list status or visits (looked up outside the group) is asked
// anew each time. Used by one thread at a time (the loading run, then the
// main queue).
class DAPredicateMatches {
  public:
    // The search must outlive this.
    explicit DAPredicateMatches(const DACookieBrowserSearch& search) : search_(search) {}

    // The groups, in the order given, that the condition holds for; nothing
    // when it does not parse.
    std::optional<std::vector<DACookieBrowser::Group>>
    matching(const std::string& predicate, const std::vector<DACookieBrowser::Group>& groups);
    // Forgets every answer.
    void clear() { answers_.clear(); }

  private:
    struct Answer {
        std::weak_ptr<const DASourceTabItem> group;
        bool matches = false;
    };
    using Answers = std::unordered_map<const DASourceTabItem*, Answer>;

    static bool readsLookedUpValues(const std::string& predicate);
    // Keeps only the answers of the groups given.
    static void prune(Answers& answers, const std::vector<DACookieBrowser::Group>& groups);

    const DACookieBrowserSearch& search_;
    std::unordered_map<std::string, Answers> answers_;
};

} // namespace quillmoor
