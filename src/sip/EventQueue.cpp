/*
 * Push evicts the front entry when a nonzero capacity is reached, appends, and then calls the
 * listener while still holding the lock. Pop, Size and Dropped take the same lock.
 */
#include "sip/EventQueue.h"

#include <utility>

namespace dialer::sip {

void EventQueue::Push(std::unique_ptr<StackEvent> event) {
    // Declared before the lock_guard, so it is destroyed after the lock is released.
    std::unique_ptr<StackEvent> oldest;  // freed outside the lock
    const std::lock_guard lock(mutex_);
    if (capacity_ > 0 && events_.size() >= capacity_) {
        oldest = std::move(events_.front());
        events_.pop_front();
        ++dropped_;
    }
    events_.push_back(std::move(event));
    if (listener_) {
        listener_();
    }
}

void EventQueue::SetPushListener(std::function<void()> listener) {
    std::function<void()> old;  // destroyed outside the lock
    const std::lock_guard lock(mutex_);
    // Swapped under the lock that Push holds while calling, so the old listener cannot still be
    // running once this returns.
    old = std::exchange(listener_, std::move(listener));
}

std::unique_ptr<StackEvent> EventQueue::Pop() {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) {
        return nullptr;
    }
    std::unique_ptr<StackEvent> event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::size_t EventQueue::Size() const {
    const std::lock_guard lock(mutex_);
    return events_.size();
}

std::uint64_t EventQueue::Dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace dialer::sip
