/*
 * Keeps a statistics row's children. addChild appends, and sortChildren orders them by title with
 * a stable sort, so children with equal titles keep their insertion order.
 */
#include "DAStatisticsObject.h"

#include <algorithm>

namespace quillmoor {

void DAStatisticsObject::addChild(std::shared_ptr<DAStatisticsObject> child) {
    auto children = children_;
    children.push_back(std::move(child));
    children_ = std::move(children);
}

void DAStatisticsObject::sortChildren() {
    auto children = children_;
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    children_ = std::move(children);
}

} // namespace quillmoor
