/*
 * Runs the caller's pass on its own thread each time Wake is called, or when the interval passes
 * without a wake, until Stop. The mutex guards both request flags. The pass itself runs with the
 * lock released, so Wake never blocks behind a pass.
 */
#include "sip/PeriodicThread.h"

#include <utility>

namespace dialer::sip {

void PeriodicThread::Start(std::chrono::milliseconds interval, std::function<void()> pass) {
    if (thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopRequested_ = false;
        stopping_ = false;
    }
    thread_ = std::thread([this, interval, pass = std::move(pass)] {
        std::unique_lock lock(mutex_);
        for (;;) {
            signal_.wait_for(lock, interval, [this] { return stopRequested_ || wakeRequested_; });
            if (stopRequested_) {
                return;
            }
            // The flag is cleared before the pass, so a Wake made during the pass sets it again
            // and the next wait returns at once.
            wakeRequested_ = false;
            lock.unlock();
            ++passes_;
            pass();
            lock.lock();
        }
    });
}

void PeriodicThread::Wake() {
    {
        const std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    signal_.notify_all();
}

void PeriodicThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopRequested_ = true;
        stopping_ = true;
    }
    signal_.notify_all();
    thread_.join();
}

}  // namespace dialer::sip
