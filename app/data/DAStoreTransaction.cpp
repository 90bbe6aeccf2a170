/*
 * Tracks whether a transaction is open so that commit and rollback act only once; the destructor
 * rolls back any transaction left open.
 */
#include "DAStoreTransaction.h"

namespace quillmoor {

DAStoreTransaction::~DAStoreTransaction() {
    rollback();
}

bool DAStoreTransaction::begin() {
    if (!store_ || open_) {
        return false;
    }
    connection_ = store_->connect();
    if (!connection_ || !connection_->begin()) {
        return false;
    }
    open_ = true;
    return true;
}

bool DAStoreTransaction::commit() {
    if (!open_) {
        return false;
    }
    // Cleared before the commit, so the destructor never rolls back a transaction that has already
    // ended.
    open_ = false;
    if (!connection_->commit()) {
        connection_->rollback();
        return false;
    }
    return true;
}

void DAStoreTransaction::rollback() {
    if (open_) {
        open_ = false;
        connection_->rollback();
    }
}

} // namespace quillmoor
