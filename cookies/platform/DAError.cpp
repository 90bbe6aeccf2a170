/*
 * Picks an error's text: the user-info entry under the program's own description key, then
 * "NSLocalizedDescription", then a fixed fallback sentence.
 */
#include "DAError.h"

namespace cookies {

std::string DAError::localizedDescription() const {
    if (const auto* text = userInfo[DALocalizedDescriptionKey].asString()) {
        return *text;
    }
    if (const auto* text = userInfo["NSLocalizedDescription"].asString()) {
        return *text;
    }
    return "The operation could not be completed.";
}

} // namespace cookies
