/*
 * Keeps the undo store behind one mutex: addObject appends at the newest end, removeObject erases
 * equal entries, and undo takes the newest entry out and tells the delegate.
 */
#include "DAUndoManager.h"

#include <algorithm>

namespace cookies {

void DAUndoManager::addObject(const std::optional<DAHTTPCookie>& object) {
    std::lock_guard lock(mutex_);
    // Trimming pops from the newest end, so the oldest entries survive; an empty optional still
    // trims.
    while (store_.size() > maximum_.load()) {
        store_.pop_back();
    }
    if (object) {
        store_.push_back(*object);
    }
}

void DAUndoManager::removeObject(const std::optional<DAHTTPCookie>& object) {
    if (!object) {
        return;
    }
    std::lock_guard lock(mutex_);
    std::erase(store_, *object);
}

std::optional<DAHTTPCookie> DAUndoManager::undo() {
    std::optional<DAHTTPCookie> object;
    {
        std::lock_guard lock(mutex_);
        if (store_.empty()) {
            return std::nullopt;
        }
        object = store_.back();
        store_.pop_back();
    }
    // The delegate is called after the lock is released, so it may call back into the manager
    // without blocking on the mutex.
    if (DAUndoManagerDelegate* current = delegate_.load(); current != nullptr) {
        current->didUndoObject(*this, *object);
    }
    return object;
}

bool DAUndoManager::canUndo() const {
    std::lock_guard lock(mutex_);
    return !store_.empty();
}

std::vector<DAHTTPCookie> DAUndoManager::objects() const {
    std::lock_guard lock(mutex_);
    return store_;
}

} // namespace cookies
