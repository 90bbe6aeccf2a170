#pragma once

#include "Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cookies {

// A property-list value: nothing, a boolean, an integer, a real number, a
// string, bytes, a date, an array or a dictionary with string keys.
class PropertyList {
  public:
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList>;
    using Data = std::vector<std::uint8_t>;
    enum class Type { None, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

    PropertyList() = default;
    PropertyList(bool value) : value_(value) {}
    PropertyList(int value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyList(long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyList(long long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyList(unsigned value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyList(unsigned long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyList(unsigned long long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyList(double value) : value_(value) {}
    PropertyList(const char* value) : value_(std::string(value)) {}
    PropertyList(std::string value) : value_(std::move(value)) {}
    PropertyList(std::string_view value) : value_(std::string(value)) {}
    PropertyList(Data value) : value_(std::move(value)) {}
    PropertyList(Date value) : value_(value) {}
    PropertyList(Array value) : value_(std::move(value)) {}
    PropertyList(Dictionary value) : value_(std::move(value)) {}

    static PropertyList dictionary() { return PropertyList(Dictionary{}); }
    static PropertyList array() { return PropertyList(Array{}); }

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNone() const { return type() == Type::None; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isBoolean() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed views: nullptr when the value has another type.
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const Data* asData() const { return std::get_if<Data>(&value_); }
    const Date* asDate() const { return std::get_if<Date>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    std::string* asString() { return std::get_if<std::string>(&value_); }
    Array* asArray() { return std::get_if<Array>(&value_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&value_); }

    // Number-like readings: booleans, integers, reals and numeric strings
    // convert; anything else reads as the fallback.
    std::int64_t integerValue(std::int64_t fallback = 0) const;
    double doubleValue(double fallback = 0) const;
    bool boolValue(bool fallback = false) const;
    // The string, or the fallback when this is no string.
    std::string stringValue(const std::string& fallback = {}) const;

    // Dictionary access: a missing key (or a value that is no dictionary)
    // reads as nothing.
    const PropertyList& operator[](const std::string& key) const;
    bool contains(const std::string& key) const;
    // Sets a key, turning a nothing value into a dictionary first.
    void set(const std::string& key, PropertyList value);
    void remove(const std::string& key);
    // Appends to an array, turning a nothing value into an array first.
    void append(PropertyList value);
    // Number of entries of an array or dictionary, 0 otherwise.
    std::size_t count() const;

    bool operator==(const PropertyList& other) const = default;

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary>
        value_;
};

} // namespace cookies
