#pragma once

// A thread of its own that carries out queued jobs one after another, so that slow work
// (opening and closing sound devices, decoding files) never holds up the caller. Jobs
// queued before destruction still run; the thread is joined by the destructor.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace dialer::media {

class JobThread {
public:
    // `idle`, when given, runs on the thread once `idleAfter` has passed with no job, and
    // again after every later job once the thread has been idle that long.
    explicit JobThread(std::function<void()> idle = {},
                       std::chrono::milliseconds idleAfter = std::chrono::milliseconds(0));
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // May be called from any thread, also from a job.
    void Post(std::function<void()> job);
    // Waits until the jobs posted before this call have run; false on time-out.
    bool Settle(std::chrono::milliseconds timeout);

private:
    void Run();

    std::function<void()> idle_;
    std::chrono::milliseconds idleAfter_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace dialer::media
