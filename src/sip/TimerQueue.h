#pragma once

// The stack's timers, with whole-second due times: scheduling puts a timer into the input
// queue; a thread makes one pass every 200 ms and moves due timers to the output queue,
// from which the worker thread takes them. Each pass (1) moves the first due pending
// timer, in list order, (2) appends everything from the input queue to the pending list,
// (3) moves the first due pending timer again, so at most two timers fire per pass. The
// fired listener lets the worker thread wake as soon as a timer fires.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "sip/EventQueue.h"
#include "sip/PeriodicThread.h"

namespace dialer::sip {

class TimerQueue {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since 1970
    static constexpr std::chrono::milliseconds kPassInterval{200};

    explicit TimerQueue(Clock clock);
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Due `delaySeconds` from now; the timer's kind and other fields are the caller's.
    void Schedule(std::unique_ptr<StackEvent> timer, int delaySeconds);
    // The oldest fired timer, or nothing.
    std::unique_ptr<StackEvent> PopFired() { return fired_.Pop(); }
    // Called on the timer thread each time a timer fires; none to stop.
    void SetFiredListener(std::function<void()> listener) {
        fired_.SetPushListener(std::move(listener));
    }

    void Start();
    // Ends the thread and drops every pending timer.
    void Stop();
    bool Running() const { return thread_.Running(); }

    // One pass, as the thread makes it (tests drive passes themselves instead of Start).
    void RunPass();
    std::size_t PendingCount() const;

private:
    void FireFirstDue(std::int64_t now);

    Clock clock_;
    EventQueue input_;
    EventQueue fired_;
    mutable std::mutex pendingMutex_;
    std::list<std::unique_ptr<StackEvent>> pending_;
    PeriodicThread thread_;
};

}  // namespace dialer::sip
