/*
 * Parses a comma-separated list of component names into import options, switching on each
 * component the list names and rejecting the whole list on any name it does not know.
 */
#include "DAImportOptions.h"

#include <sstream>

namespace quillmoor {

std::optional<DAImportOptions> DAImportOptions::fromList(const std::string& list) {
    // All five flags start false, unlike the struct's defaults, so only listed components are
    // taken; an empty string runs no loop and gives all five off.
    DAImportOptions options{false, false, false, false, false};
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, ',')) {
        if (name == "keeplist") {
            options.keeplist = true;
        } else if (name == "blacklist") {
            options.blacklist = true;
        } else if (name == "rules") {
            options.rules = true;
        } else if (name == "searches") {
            options.searches = true;
        } else if (name == "cookies") {
            options.cookies = true;
        } else {
            // Names must match exactly, so an empty name from ",rules" or "a,,b", or a space as in
            // "rules, cookies", rejects the whole list.
            return std::nullopt;
        }
    }
    return options;
}

} // namespace quillmoor
