#include "DAOperation.h"

#include <fmt/format.h>

namespace cookies {

// Wraps one shared work item with a name and an attached object; equality and the description both
// go through the wrapped item.
DAOperation::DAOperation(std::shared_ptr<PlatformOperation> operation) : operation_(std::move(operation)) {}

std::shared_ptr<DAOperation> DAOperation::operationWithTarget(Work work, std::any object) {
    auto result = std::make_shared<DAOperation>(std::make_shared<PlatformOperation>(std::move(work)));
    result->setObject(std::move(object));
    return result;
}

std::shared_ptr<DAOperation> DAOperation::operationWithOperation(std::shared_ptr<PlatformOperation> operation,
                                                                 std::string name) {
    auto result = std::make_shared<DAOperation>(std::move(operation));
    result->setName(std::move(name));
    return result;
}

// Prints both addresses, so two wrappers of the same work item show the same operation pointer,
// which is exactly when isEqual holds.
std::string DAOperation::description() const {
    return fmt::format("DAOperation <{} name: {}, operation: {}>", static_cast<const void*>(this), name_,
                       static_cast<const void*>(operation_.get()));
}

} // namespace cookies
