#pragma once

// A thread that waits `interval` on its stop signal and runs one pass each time the wait
// times out, until it is stopped. Stopping wakes the wait at once and joins the thread
// (after the pass in progress, if any).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dialer::sip {

class PeriodicThread {
public:
    PeriodicThread() = default;
    ~PeriodicThread() { Stop(); }
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    // Nothing when it runs already.
    void Start(std::chrono::milliseconds interval, std::function<void()> pass);
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable signal_;
    bool stopRequested_ = false;
};

}  // namespace dialer::sip
