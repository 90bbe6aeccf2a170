#pragma once

#include "DAHTTPCookie.h"
#include "DASavedSearch.h"
#include "DASmartCleaningRule.h"

#include <string>
#include <vector>

namespace quillmoor {

// What an interchange file carries: the keeplist and blacklist domains, the
// smart cleaning rules, the saved searches and cookie records. A component a
// file does not hold is empty.
struct DAInterchangeContents {
    std::vector<std::string> keeplist;
    std::vector<std::string> blacklist;
    std::vector<DASmartCleaningRule> rules;
    std::vector<DASavedSearch> searches;
    std::vector<cookies::DAHTTPCookie> cookies;
};

} // namespace quillmoor
