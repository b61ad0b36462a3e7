/*
 * Timers wait in a mutex-guarded pending list between two event queues; Schedule only stamps and
 * queues, and all moving happens in RunPass on the periodic thread.
 */
#include "sip/TimerQueue.h"

#include <utility>

namespace dialer::sip {

TimerQueue::TimerQueue(Clock clock) : clock_(std::move(clock)) {}

TimerQueue::~TimerQueue() {
    Stop();
}

void TimerQueue::Schedule(std::unique_ptr<StackEvent> timer, int delaySeconds) {
    // Whole seconds: at clock 1000 a delay of 35 gives due time 1035, fired by the first pass
    // whose clock reads 1035 or more.
    timer->dueTime = clock_() + delaySeconds;
    input_.Push(std::move(timer));
}

void TimerQueue::FireFirstDue(std::int64_t now) {
    for (auto entry = pending_.begin(); entry != pending_.end(); ++entry) {
        if ((*entry)->dueTime <= now) {
            // Erasing ends the loop at once, so the erased iterator is never advanced.
            fired_.Push(std::move(*entry));
            pending_.erase(entry);
            return;
        }
    }
}

void TimerQueue::RunPass() {
    const std::lock_guard lock(pendingMutex_);
    // Runs before the input is appended, so a timer already pending fires ahead of those just
    // scheduled.
    FireFirstDue(clock_());
    while (std::unique_ptr<StackEvent> timer = input_.Pop()) {
        pending_.push_back(std::move(timer));
    }
    FireFirstDue(clock_());
}

std::size_t TimerQueue::PendingCount() const {
    const std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

void TimerQueue::Start() {
    thread_.Start(kPassInterval, [this] { RunPass(); });
}

void TimerQueue::Stop() {
    thread_.Stop();  // a pass takes microseconds, well inside the 2000 ms the stop may take
    const std::lock_guard lock(pendingMutex_);
    // Timers already fired stay in the fired queue; only pending and queued ones are dropped.
    pending_.clear();
    while (input_.Pop()) {
    }
}

}  // namespace dialer::sip
