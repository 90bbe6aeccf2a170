#pragma once

#include "Notification.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cookies {

// In-process publish/subscribe. Observers choose whether they are called on
// the posting thread or on the main queue.
class NotificationCenter {
  public:
    enum class Delivery { PostingThread, MainQueue };
    using Observer = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    // The process's centre, and the stand-in for the system-wide one.
    static NotificationCenter& defaultCenter();
    static NotificationCenter& distributedCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification; a null object any poster.
    Token addObserver(std::string name, const void* object, Delivery delivery, Observer observer);
    // After this returns the observer is not called for later posts.
    void removeObserver(Token token);

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, PropertyList userInfo = {});

  private:
    struct Entry {
        Token token;
        std::string name;
        const void* object;
        Delivery delivery;
        std::shared_ptr<Observer> observer;
    };

    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
};

} // namespace cookies
