#pragma once

#include "PropertyList.h"

#include <optional>
#include <span>
#include <string>

namespace cookies {

// Reads the XML property-list format with libxml2. No network access, no
// external entities, no entity expansion: an entity reference other than the
// predefined ones makes the document invalid.
class XMLPropertyListReader {
  public:
    // The value, or nothing with the reason in `error`.
    static std::optional<PropertyList> read(std::span<const std::uint8_t> data, std::string* error = nullptr);
};

} // namespace cookies
