#pragma once

// A first-in first-out queue of stack events, guarded by its own lock so that one thread
// may push while another pops. A queue with a capacity drops its oldest event to make
// room for a new one and counts what it dropped, so that a flood cannot grow it without
// limit. A push listener hears of every push, so that the consumer need not poll.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "sip/StackEvent.h"

namespace dialer::sip {

class EventQueue {
public:
    // A capacity of 0 means no limit.
    explicit EventQueue(std::size_t capacity = 0) : capacity_(capacity) {}

    void Push(std::unique_ptr<StackEvent> event);
    // The oldest event, or nothing when the queue is empty.
    std::unique_ptr<StackEvent> Pop();
    std::size_t Size() const;
    // Events dropped because the queue was full.
    std::uint64_t Dropped() const;
    // Called after each push, under the queue's lock (so it must not touch the queue);
    // none to stop. Once this returns, the previous listener is no longer running.
    void SetPushListener(std::function<void()> listener);

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<StackEvent>> events_;
    std::uint64_t dropped_ = 0;
    std::function<void()> listener_;
};

}  // namespace dialer::sip
