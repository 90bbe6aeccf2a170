#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillmoor {

class DAKeyValueObject;

// A value a predicate works on: nothing, a boolean, a number, a text, a list
// of values, or an object whose values are found by key.
struct DAPredicateValue {
    using List = std::vector<DAPredicateValue>;
    using Object = std::shared_ptr<const DAKeyValueObject>;
    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Object> value;

    DAPredicateValue() = default;
    DAPredicateValue(bool b) : value(b) {}
    DAPredicateValue(int i) : value(static_cast<std::int64_t>(i)) {}
    DAPredicateValue(long i) : value(static_cast<std::int64_t>(i)) {}
    DAPredicateValue(long long i) : value(static_cast<std::int64_t>(i)) {}
    DAPredicateValue(unsigned long i) : value(static_cast<std::int64_t>(i)) {}
    DAPredicateValue(double d) : value(d) {}
    DAPredicateValue(const char* s) : value(std::string(s)) {}
    DAPredicateValue(std::string s) : value(std::move(s)) {}
    DAPredicateValue(List l) : value(std::move(l)) {}
    DAPredicateValue(Object o) : value(std::move(o)) {}
};

// Something whose values a predicate reads by key ("domain", "cookies", …).
class DAKeyValueObject {
  public:
    virtual ~DAKeyValueObject() = default;
    // Nothing for an unknown key.
    virtual DAPredicateValue valueForKey(const std::string& key) const = 0;
};

} // namespace quillmoor
