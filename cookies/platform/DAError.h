#pragma once

#include "DAException.h"
#include "PropertyList.h"

#include <optional>
#include <string>

namespace cookies {

// The user-info key of an error's description.
inline constexpr const char* DALocalizedDescriptionKey = "DALocalizedDescriptionKey";

// A failure: a domain, an integer code and details. Errors are logged (and
// sometimes shown or posted), not returned through the call chain.
struct DAError {
    std::string domain;
    long code = 0;
    PropertyList userInfo = PropertyList::dictionary();
    // The exception a loader error carries, when it was built with one.
    std::optional<DAException> exception;

    // The description in the user info, else a generic text.
    std::string localizedDescription() const;
};

} // namespace cookies
