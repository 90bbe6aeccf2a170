/*
 * Implements the conversions and container edits of the variant-backed PropertyList. The readers
 * turn booleans, integers, reals and strings into the asked-for type and return the caller's
 * fallback for anything else. Dictionary lookup hands back a shared empty value when a key or
 * dictionary is missing. set and append first turn a None value into the right container and leave
 * values of any other type untouched.
 */
#include "PropertyList.h"

#include <charconv>
#include <cstdlib>

namespace cookies {
namespace {

// One static None value lives for the whole process. operator[] returns it by reference on a miss,
// so lookups can chain, as in a["x"]["y"], without allocating anything.
const PropertyList& noneValue() {
    static const PropertyList none;
    return none;
}

// strtod accepts leading whitespace, a sign, hex, "inf" and "nan", and it ignores text after the
// number, so "3.5kg" gives 3.5. The result is nullopt only when no number starts the text.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::int64_t PropertyList::integerValue(std::int64_t fallback) const {
    switch (type()) {
    case Type::Boolean:
        return std::get<bool>(value_) ? 1 : 0;
    case Type::Integer:
        return std::get<std::int64_t>(value_);
    case Type::Real: {
        const double d = std::get<double>(value_);
        // NaN fails d == d. The ±9.2e18 bounds keep the cast inside the int64 range of about
        // ±9.22e18. In-range values truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        if (!(d == d) || d >= 9.2e18 || d <= -9.2e18) {
            return fallback;
        }
        return static_cast<std::int64_t>(d);
    }
    case Type::String: {
        const auto& text = std::get<std::string>(value_);
        std::int64_t result = 0;
        const char* begin = text.data();
        // Only spaces and tabs are skipped. from_chars takes a '-' but not a '+', so a leading
        // plus is dropped here and " +42" gives 42. Trailing text is ignored, so "12abc" gives 12.
        // An out-of-range number fails with result_out_of_range and gives the fallback.
        while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t')) {
            ++begin;
        }
        if (begin < text.data() + text.size() && *begin == '+') {
            ++begin;
        }
        const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), result);
        if (ec == std::errc() && ptr != begin) {
            return result;
        }
        return fallback;
    }
    default:
        return fallback;
    }
}

double PropertyList::doubleValue(double fallback) const {
    switch (type()) {
    case Type::Boolean:
        return std::get<bool>(value_) ? 1.0 : 0.0;
    case Type::Integer:
        return static_cast<double>(std::get<std::int64_t>(value_));
    case Type::Real:
        return std::get<double>(value_);
    case Type::String:
        return parseNumber(std::get<std::string>(value_)).value_or(fallback);
    default:
        return fallback;
    }
}

bool PropertyList::boolValue(bool fallback) const {
    switch (type()) {
    case Type::Boolean:
        return std::get<bool>(value_);
    case Type::Integer:
        return std::get<std::int64_t>(value_) != 0;
    case Type::Real:
        return std::get<double>(value_) != 0.0;
    case Type::String: {
        const auto& text = std::get<std::string>(value_);
        if (text.empty()) {
            return fallback;
        }
        const char c = text.front();
        // Only the first character decides. "yes", "True" and "10" read true, while "0", "07",
        // "no" and " 1" read false, because a leading space is not skipped.
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return fallback;
    }
}

std::string PropertyList::stringValue(const std::string& fallback) const {
    if (const auto* s = asString()) {
        return *s;
    }
    return fallback;
}

const PropertyList& PropertyList::operator[](const std::string& key) const {
    if (const auto* dict = asDictionary()) {
        if (auto it = dict->find(key); it != dict->end()) {
            return it->second;
        }
    }
    return noneValue();
}

bool PropertyList::contains(const std::string& key) const {
    const auto* dict = asDictionary();
    return dict != nullptr && dict->count(key) != 0;
}

// A value that is neither None nor a dictionary, such as a string, is left as it is and the key is
// silently dropped.
void PropertyList::set(const std::string& key, PropertyList value) {
    if (isNone()) {
        value_ = Dictionary{};
    }
    if (auto* dict = asDictionary()) {
        (*dict)[key] = std::move(value);
    }
}

void PropertyList::remove(const std::string& key) {
    if (auto* dict = asDictionary()) {
        dict->erase(key);
    }
}

// A value that is neither None nor an array is left unchanged and the item is dropped.
void PropertyList::append(PropertyList value) {
    if (isNone()) {
        value_ = Array{};
    }
    if (auto* arr = asArray()) {
        arr->push_back(std::move(value));
    }
}

std::size_t PropertyList::count() const {
    if (const auto* arr = asArray()) {
        return arr->size();
    }
    if (const auto* dict = asDictionary()) {
        return dict->size();
    }
    return 0;
}

} // namespace cookies
