#pragma once

#include "DAHTTPCookie.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace quillmoor {

// The JSON the cookie-editor browser extensions export and import
// (Cookie-Editor, EditThisCookie): an array of objects with the keys
// domain, expirationDate (seconds since 1970, with a fraction; absent for a
// session cookie), hostOnly, httpOnly, name, path, sameSite
// ("no_restriction", "lax", "strict" or "unspecified"), secure, session,
// storeId and value.
class DACookieEditorJSON {
  public:
    // The editors' keys of one cookie.
    static nlohmann::json object(const cookies::DAHTTPCookie& cookie);
    // The cookies of the text, each carrying the browser ID given. Besides
    // the editors' form it reads the program's own earlier export ("expires"
    // as an ISO 8601 time). Only domain and name are required: a missing
    // value reads as empty, a missing path as "/", missing flags as off.
    // Nothing when the text is no array of such objects, or a field holds a
    // control character.
    static std::optional<std::vector<cookies::DAHTTPCookie>> read(std::string_view text, long browserID);
};

} // namespace quillmoor
