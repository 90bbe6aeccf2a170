/*
 * Keeps observer entries in a mutex-guarded vector, each tagged with a token from a counter that
 * starts at 1. post picks the matching entries under the lock and calls them after releasing it.
 * Observers that asked for the main queue and are posted off the main thread go through
 * MainQueue::async; all others are called directly. Observers are held by shared_ptr, so a queued
 * call keeps its function alive even after the entry is removed.
 */
#include "NotificationCenter.h"

#include "MainQueue.h"

#include <algorithm>
#include <memory>

namespace cookies {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter& NotificationCenter::distributedCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Delivery delivery, Observer observer) {
    std::lock_guard lock(mutex_);
    const Token token = nextToken_++;
    entries_.push_back(
        {token, std::move(name), object, delivery, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const Notification& notification) {
    // Copies are taken so observers run without the lock and may add or remove observers, or post
    // again.
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if ((entry.name.empty() || entry.name == notification.name) &&
                (entry.object == nullptr || entry.object == notification.object)) {
                matching.push_back(entry);
            }
        }
    }
    for (const auto& entry : matching) {
        // A main-queue observer posted from the main thread is called at once rather than queued.
        if (entry.delivery == Delivery::MainQueue && !MainQueue::shared().isMainThread()) {
            MainQueue::shared().async([this, token = entry.token, observer = entry.observer, notification] {
                // Skip observers removed while the notification waited in the queue.
                {
                    std::lock_guard lock(mutex_);
                    if (std::none_of(entries_.begin(), entries_.end(),
                                     [token](const Entry& e) { return e.token == token; })) {
                        return;
                    }
                }
                (*observer)(notification);
            });
        } else {
            (*entry.observer)(notification);
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, PropertyList userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace cookies
