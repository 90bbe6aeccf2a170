#pragma once

#include "DAHTTPCookie.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

// Cookies as compact rows, for the program's own records of many cookies
// (the undo record of a change to 100,000 cookies): every field of a record
// in a fixed order, lengths and numbers as variable-length integers, the rare
// extra properties as a property list. A list reads back into records equal
// in every property to those written.
class DACookieRowCoding {
  public:
    // The bytes go straight into a property list's data.
    static PropertyList::Data encoded(const std::vector<DAHTTPCookie>& cookies);
    // Nothing when the data is not a list this coding wrote, or is cut short.
    static std::optional<std::vector<DAHTTPCookie>> decoded(std::string_view data);
    static std::optional<std::vector<DAHTTPCookie>> decoded(const PropertyList::Data& data) {
        return decoded(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
};

} // namespace cookies
