#pragma once

#include "PropertyList.h"

#include <optional>

namespace cookies {

// Writes the binary property-list format ("bplist00"). Texts keep every byte
// (embedded NUL characters included); texts that are no valid UTF-8 have
// their bad bytes replaced by U+FFFD. None values cannot be written.
class BinaryPropertyListWriter {
  public:
    static std::optional<PropertyList::Data> write(const PropertyList& value);
};

} // namespace cookies
