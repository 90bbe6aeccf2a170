#pragma once

#include "DAPredicateValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// A condition over objects, written in the predicate language the program
// stores its smart rules and searches in:
//
//   domain CONTAINS[cd] "shop" AND NOT (tracks == 1 || visitCount > 5)
//   count:(SUBQUERY(cookies, $x, $x.name CONTAINS[cd] "__utma")) > 0
//
// Comparisons ==, !=, <, >, <=, >=, CONTAINS, NOT CONTAINS, BEGINSWITH,
// ENDSWITH and IN, with the modifiers [c] (ignore case), [d] (ignore
// diacritics) and [cd]; AND/&&, OR/||, NOT/!, parentheses; key paths through
// objects and lists; SUBQUERY with a variable; count:(…). Format arguments
// (%@, %d, %i, %ld, %lu) become constant values while parsing, so no argument
// can change the structure of the condition.
//
// Text comparisons are exact unless modified. A list compared with CONTAINS
// holds when one element equals the value; == with a single value never holds
// and != always does. A number compared with a text never holds.
class DAPredicate {
  public:
    // Nothing, with the reason in `error`, when the text does not parse or the
    // arguments do not match its placeholders.
    static std::optional<DAPredicate> predicateWithFormat(const std::string& format,
                                                          const std::vector<DAPredicateValue>& arguments = {},
                                                          std::string* error = nullptr);

    bool evaluateWithObject(const DAPredicateValue& object) const;
    bool evaluateWithObject(const std::shared_ptr<const DAKeyValueObject>& object) const {
        return evaluateWithObject(DAPredicateValue(object));
    }

    // The text the predicate was made from.
    const std::string& predicateFormat() const { return format_; }

    struct Node;

  private:
    DAPredicate(std::shared_ptr<const Node> root, std::string format)
        : root_(std::move(root)), format_(std::move(format)) {}

    std::shared_ptr<const Node> root_;
    std::string format_;
};

} // namespace quillmoor
