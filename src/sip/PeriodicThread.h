#pragma once

// A thread that runs one pass each time it is woken, and one after every `interval`
// without a wake-up, until it is stopped. A wake-up that comes during a pass is kept, so
// the next pass follows at once; wake-ups that come together give one pass. Stopping
// wakes the wait at once and joins the thread (after the pass in progress, if any).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    // Runs the next pass now rather than at the end of the interval.
    void Wake();
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Whether Stop was called: a long pass may end early.
    bool StopRequested() const { return stopping_.load(); }
    // Passes run since the start, woken or timed.
    std::uint64_t Passes() const { return passes_.load(); }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable signal_;
    bool stopRequested_ = false;
    bool wakeRequested_ = false;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::uint64_t> passes_ = 0;
};

}  // namespace dialer::sip
