#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>

namespace cookies::JSON {

// Reads a JSON object. Text that is no JSON object is logged and gives an
// empty dictionary. JSON null reads as a None value.
PropertyList initWithJSON(const std::string& text);

// Pretty-printed JSON of a dictionary; nothing (logged) when a value has no
// JSON form (bytes, dates, texts that are no valid UTF-8).
std::optional<std::string> JSONRepresentation(const PropertyList& dictionary);

// The same conversions for any value, without logging; used by the above.
std::optional<PropertyList> propertyListFromJSON(const std::string& text, std::string* error = nullptr);
std::optional<std::string> JSONText(const PropertyList& value, bool pretty, std::string* error = nullptr);

} // namespace cookies::JSON
