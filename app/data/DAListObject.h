#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>

namespace quillmoor {

// One row of the keeplist or blacklist: the domain as stored and its site
// icon (PNG bytes); without an icon the "GlobalStatistics" image stands in.
struct DAListObject {
    static constexpr const char* kPlaceholderImage = "GlobalStatistics";

    std::string URL;
    std::optional<cookies::PropertyList::Data> favicon;

    static DAListObject objectWithURL(std::string url,
                                      std::optional<cookies::PropertyList::Data> favicon = {}) {
        return DAListObject{std::move(url), std::move(favicon)};
    }
    // The image to show: the icon's bytes, or nothing for the stand-in image.
    bool showsPlaceholder() const { return !favicon || favicon->empty(); }
};

} // namespace quillmoor
