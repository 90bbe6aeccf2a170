#pragma once

#include "PropertyList.h"

#include <optional>
#include <span>
#include <string>

namespace cookies {

// Reads the binary property-list format ("bplist00"). Every offset, length
// and reference is checked against the data; reference cycles, deep nesting
// and documents that would expand without bound through shared references
// are refused. Texts must be valid ASCII, UTF-16 or UTF-8.
class BinaryPropertyListReader {
  public:
    static bool looksBinary(std::span<const std::uint8_t> data);
    // The value, or nothing with the reason in `error`.
    static std::optional<PropertyList> read(std::span<const std::uint8_t> data, std::string* error = nullptr);
};

} // namespace cookies
