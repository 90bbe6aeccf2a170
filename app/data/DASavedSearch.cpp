/*
 * Builds the default saved search and converts a saved search to and from a keyed archive under
 * the keys "kName" and "kPredicate".
 */
#include "DASavedSearch.h"

#include <fmt/format.h>

namespace quillmoor {

DASavedSearch DASavedSearch::googleAnalytics() {
    std::string predicate;
    for (const char* name : {"__utmz", "__utma", "__utmb", "__utmc", "__utmv", "__utmk", "__utmx"}) {
        // Each cookie name adds one SUBQUERY count clause followed by " OR ".
        predicate += fmt::format("count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] \"{}\")) > 0 OR ", name);
    }
    // This removes the trailing " OR " (four characters) left by the last clause.
    predicate.resize(predicate.size() - 4);
    return DASavedSearch("Google Analytics", predicate);
}

void DASavedSearch::encodeWithCoder(cookies::KeyedArchiver& coder) const {
    coder.encode("kName", name_);
    coder.encode("kPredicate", predicate_);
}

DASavedSearch DASavedSearch::initWithCoder(const cookies::KeyedUnarchiver& coder) {
    // Archives are read back under the same keys that encodeWithCoder writes.
    return DASavedSearch(coder.decode("kName").stringValue(), coder.decode("kPredicate").stringValue());
}

} // namespace quillmoor
