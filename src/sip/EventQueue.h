#pragma once

// A first-in first-out queue of stack events, guarded by its own lock so that one thread
// may push while another pops.

#include <deque>
#include <memory>
#include <mutex>

#include "sip/StackEvent.h"

namespace dialer::sip {

class EventQueue {
public:
    void Push(std::unique_ptr<StackEvent> event);
    // The oldest event, or nothing when the queue is empty.
    std::unique_ptr<StackEvent> Pop();
    std::size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<StackEvent>> events_;
};

}  // namespace dialer::sip
