#pragma once

#include "PropertyList.h"

#include <string>

namespace cookies {

// What a notification centre delivers: a name, the posting object (compared
// by identity only) and a dictionary of details.
struct Notification {
    std::string name;
    const void* object = nullptr;
    PropertyList userInfo;
};

} // namespace cookies
