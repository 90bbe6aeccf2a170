/*
 * Keeps a source-list node's children ordered by title, ignoring case, each time children are
 * added or replaced, unless the node's sort flag is off. It also stores each node's expanded or
 * collapsed state in the user defaults, as one array of dictionaries keyed by identifier.
 * setExpandState rewrites that whole array. expandState reads it and falls back to expanded.
 */
#include "SourceListItem.h"

#include "TextComparison.h"
#include "UserDefaults.h"

#include <algorithm>

namespace quillmoor {

void SourceListItem::addChild(SourceListItem child) {
    children_.push_back(std::move(child));
    // Sorting after the push puts the new child in title order among the others.
    sortChildren();
}

void SourceListItem::removeChildAt(std::size_t index) {
    // An index past the end is ignored. Removing a child keeps the rest in order, so no sort is
    // needed.
    if (index < children_.size()) {
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void SourceListItem::setChildren(std::vector<SourceListItem> children) {
    children_ = std::move(children);
    sortChildren();
}

void SourceListItem::sortChildren() {
    if (!shouldAutomaticallySort) {
        return;
    }
    // A stable sort keeps children whose titles compare equal, such as "Trash" and "trash", in
    // their previous order.
    std::stable_sort(children_.begin(), children_.end(), [](const auto& a, const auto& b) {
        return cookies::TextComparison::compare(a.title, b.title, cookies::TextComparison::CaseInsensitive) <
               0;
    });
}

namespace {

bool namesNode(const cookies::PropertyList& entry, const std::string& identifier) {
    // An entry names the node only when its identifier value is a string equal to the one asked
    // for.
    return entry[SourceListItem::kIdentifier].stringValue() == identifier &&
           entry[SourceListItem::kIdentifier].isString();
}

} // namespace

bool SourceListItem::expandState(cookies::UserDefaults& defaults, const std::string& identifier) {
    const auto states = defaults.objectForKey(kExpandStates);
    if (const auto* entries = states.asArray()) {
        for (const auto& entry : *entries) {
            // The first matching entry that has an expansion value decides. Matching entries
            // without one are skipped.
            if (namesNode(entry, identifier) && entry.contains(kExpansionState)) {
                return entry[kExpansionState].boolValue();
            }
        }
    }
    // A missing or non-array value, or no matching entry, counts as expanded.
    return true;
}

void SourceListItem::setExpandState(cookies::UserDefaults& defaults, const std::string& identifier,
                                    bool expanded) {
    cookies::PropertyList::Array states;
    const auto stored = defaults.objectForKey(kExpandStates);
    if (const auto* entries = stored.asArray()) {
        for (const auto& entry : *entries) {
            // Every earlier entry for this node is dropped, so after the write exactly one entry
            // names it.
            if (!namesNode(entry, identifier)) {
                states.push_back(entry);
            }
        }
    }
    auto entry = cookies::PropertyList::dictionary();
    entry.set(kIdentifier, identifier);
    entry.set(kExpansionState, expanded);
    states.push_back(std::move(entry));
    // The whole array replaces the stored value. A stored value that was not an array becomes an
    // array holding only this entry.
    defaults.setObject(kExpandStates, cookies::PropertyList(std::move(states)));
}

} // namespace quillmoor
