/*
 * Places each value in the innermost open object under the last key, appends it to the innermost
 * open array, or, with nothing open, makes it the root; answers the value's new address.
 */
#include "JSONDocumentBuilder.h"

namespace quillmoor::cli {

nlohmann::json* JSONDocumentBuilder::put(nlohmann::json value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    nlohmann::json& container = *open_.back();
    if (container.is_object()) {
        nlohmann::json& slot = container[key_];
        slot = std::move(value);
        return &slot;
    }
    container.push_back(std::move(value));
    return &container.back();
}

} // namespace quillmoor::cli
