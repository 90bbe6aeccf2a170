/*
 * Converts between JSON text, read and written with nlohmann::json, and PropertyList values.
 * Reading parses with a depth limit and then maps the parsed tree recursively; writing maps the
 * value recursively and dumps it. Failures never escape: both directions catch the library's
 * exceptions and a private one, NoJSONForm, and answer nothing with the reason in the optional
 * error text, which initWithJSON and JSONRepresentation log.
 */
#include "JSON.h"

#include "Log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace cookies::JSON {
namespace {

using nlohmann::json;

// Deep documents are refused rather than risking the stack.
constexpr int kMaximumDepth = 512;

// Thrown from any depth of toJSON for a value with no JSON counterpart and caught only in
// JSONText.
struct NoJSONForm {
    std::string reason;
};

PropertyList fromJSON(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        return {};
    case json::value_t::boolean:
        return PropertyList(value.get<bool>());
    case json::value_t::number_integer:
        return PropertyList(value.get<long long>());
    // Numbers above INT64_MAX become doubles and lose exactness: 18446744073709551615 is kept only
    // approximately, while 9223372036854775807 stays an integer.
    case json::value_t::number_unsigned: {
        const auto number = value.get<unsigned long long>();
        if (number > static_cast<unsigned long long>(INT64_MAX)) {
            return PropertyList(static_cast<double>(number));
        }
        return PropertyList(static_cast<long long>(number));
    }
    case json::value_t::number_float:
        return PropertyList(value.get<double>());
    case json::value_t::string:
        return PropertyList(value.get<std::string>());
    case json::value_t::array: {
        PropertyList::Array items;
        for (const auto& item : value) {
            items.push_back(fromJSON(item));
        }
        return PropertyList(std::move(items));
    }
    case json::value_t::object: {
        PropertyList::Dictionary entries;
        for (const auto& [key, item] : value.items()) {
            entries[key] = fromJSON(item);
        }
        return PropertyList(std::move(entries));
    }
    // Binary values do not come from parsing text; like any unknown kind they fall through to a
    // None value.
    case json::value_t::binary:
        break;
    }
    return {};
}

// None writes as JSON null, which reads back as None.
json toJSON(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::None:
        return nullptr;
    case PropertyList::Type::Boolean:
        return value.boolValue();
    case PropertyList::Type::Integer:
        return value.integerValue();
    case PropertyList::Type::Real:
        return value.doubleValue();
    case PropertyList::Type::String:
        return *value.asString();
    case PropertyList::Type::Data:
        throw NoJSONForm{"bytes have no JSON form"};
    case PropertyList::Type::Date:
        throw NoJSONForm{"dates have no JSON form"};
    case PropertyList::Type::Array: {
        json items = json::array();
        for (const auto& item : *value.asArray()) {
            items.push_back(toJSON(item));
        }
        return items;
    }
    case PropertyList::Type::Dictionary: {
        json entries = json::object();
        for (const auto& [key, item] : *value.asDictionary()) {
            entries[key] = toJSON(item);
        }
        return entries;
    }
    }
    return nullptr;
}

} // namespace

std::optional<PropertyList> propertyListFromJSON(const std::string& text, std::string* error) {
    int depth = 0;
    bool tooDeep = false;
    // nlohmann calls this on each parse event; once a container opens at a level above
    // kMaximumDepth, tooDeep stays set and every later element is discarded, and the result is
    // refused right after parsing.
    const json::parser_callback_t limit = [&](int level, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            depth = level;
            tooDeep = tooDeep || depth > kMaximumDepth;
        }
        return !tooDeep;
    };
    try {
        // Malformed text throws a parse error, caught below, so no partial value is answered.
        const json value = json::parse(text, limit);
        if (tooDeep) {
            if (error != nullptr) {
                *error = "The JSON text is nested too deeply.";
            }
            return std::nullopt;
        }
        return fromJSON(value);
    } catch (const json::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

std::optional<std::string> JSONText(const PropertyList& value, bool pretty, std::string* error) {
    try {
        // An indent of 2 pretty-prints; -1 writes everything on one line. dump also throws for
        // strings that are not valid UTF-8, caught below.
        return toJSON(value).dump(pretty ? 2 : -1);
    } catch (const NoJSONForm& e) {
        if (error != nullptr) {
            *error = e.reason;
        }
    } catch (const json::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    }
    return std::nullopt;
}

PropertyList initWithJSON(const std::string& text) {
    std::string error;
    auto value = propertyListFromJSON(text, &error);
    // A valid text that is not an object, such as "[1]" or "3", is logged and gives an empty
    // dictionary like a parse failure.
    if (value && !value->isDictionary()) {
        error = "The JSON text is no object.";
        value.reset();
    }
    if (!value) {
        Log::line(fmt::format("[ERROR] Failed to create dictionary from JSON string. {}", error));
        return PropertyList::dictionary();
    }
    return *value;
}

std::optional<std::string> JSONRepresentation(const PropertyList& dictionary) {
    std::string error;
    auto text = JSONText(dictionary, true, &error);
    if (!text) {
        // The log line names the dictionary by its address, not its contents.
        Log::line(fmt::format("[ERROR] Failed to obtain JSONRepresentation of dictionary {}. {}",
                              static_cast<const void*>(&dictionary), error));
    }
    return text;
}

} // namespace cookies::JSON
