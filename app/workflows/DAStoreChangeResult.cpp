/*
 * Builds a result whose only content is the reason nothing changed.
 */
#include "DAStoreChangeResult.h"

namespace quillmoor {

DAStoreChangeResult DAStoreChangeResult::refusedBecause(std::string reason) {
    DAStoreChangeResult result;
    result.refusal = std::move(reason);
    return result;
}

} // namespace quillmoor
