/*
 * Keeps at most one waiting test in next_ and the running test's stop source in running_, both
 * under mutex_. Run stores the test, stops the running one and starts the thread once. Loop takes
 * each waiting test and runs it unlocked.
 */
#include "sip/NatTestThread.h"

#include <utility>

namespace dialer::sip {

NatTestThread::~NatTestThread() {
    Stop();
}

void NatTestThread::Stop() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        next_.reset();
        running_.request_stop();
    }
    signal_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void NatTestThread::Run(Test test) {
    {
        const std::lock_guard lock(mutex_);
        // After Stop, no test is stored and no thread is restarted.
        if (quit_) {
            return;
        }
        next_ = std::move(test);
        running_.request_stop();
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Loop(); });
        }
    }
    signal_.notify_all();
}

void NatTestThread::Cancel() {
    const std::lock_guard lock(mutex_);
    next_.reset();
    running_.request_stop();
}

void NatTestThread::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        signal_.wait(lock, [this] { return quit_ || next_.has_value(); });
        if (quit_) {
            return;
        }
        const Test test = std::move(*next_);
        next_.reset();
        // A fresh source is needed: Run or Cancel may already have requested stop on the old one,
        // which would cancel this test at once.
        running_ = std::stop_source();
        const std::stop_token stop = running_.get_token();
        // Unlocked so that Run, Cancel and Stop can reach running_ while the test runs.
        lock.unlock();
        test(stop);
        lock.lock();
    }
}

}  // namespace dialer::sip
