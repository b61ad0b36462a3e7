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
    }
    thread_ = std::thread([this, interval, pass = std::move(pass)] {
        std::unique_lock lock(mutex_);
        while (!signal_.wait_for(lock, interval, [this] { return stopRequested_; })) {
            lock.unlock();
            pass();
            lock.lock();
        }
    });
}

void PeriodicThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    signal_.notify_all();
    thread_.join();
}

}  // namespace dialer::sip
