#pragma once

#include <optional>
#include <string>

namespace quillmoor {

// The components an interchange import takes, as the import sheet's check
// boxes choose them (a component the file does not hold is never taken).
struct DAImportOptions {
    bool keeplist = true;
    bool blacklist = true;
    bool rules = true;
    bool searches = true;
    bool cookies = true;

    // From a comma-separated list of "keeplist", "blacklist", "rules",
    // "searches" and "cookies"; nothing when a name is unknown.
    static std::optional<DAImportOptions> fromList(const std::string& list);
};

} // namespace quillmoor
