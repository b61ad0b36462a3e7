/*
 * Runs posted jobs in order on one worker thread. The job deque and the counters posted_ and done_
 * are shared under one mutex. Post appends and counts, Run takes jobs out and counts completions,
 * and Settle waits for completions to reach the count it saw. Between jobs, Run may call the idle
 * function once after a quiet spell.
 */
#include "media/JobThread.h"

namespace dialer::media {

JobThread::JobThread(std::function<void()> idle, std::chrono::milliseconds idleAfter)
    : idle_(std::move(idle)), idleAfter_(idleAfter) {
    thread_ = std::thread([this] { Run(); });
}

JobThread::~JobThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void JobThread::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++posted_;
    }
    wake_.notify_all();
}

bool JobThread::Settle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Jobs posted after this call do not lengthen the wait.
    const std::uint64_t target = posted_;
    return settled_.wait_for(lock, timeout, [&] { return done_ >= target; });
}

void JobThread::Run() {
    std::unique_lock lock(mutex_);
    bool idleDue = false;
    while (true) {
        const auto ready = [this] { return stopping_ || !jobs_.empty(); };
        if (idleDue && idle_) {
            // Only after a job: a wait that times out with nothing ready runs idle_ without the
            // lock, then clears idleDue so it runs once per quiet spell.
            if (!wake_.wait_for(lock, idleAfter_, ready)) {
                idleDue = false;
                lock.unlock();
                idle_();
                lock.lock();
                continue;
            }
        } else {
            wake_.wait(lock, ready);
        }
        // ready holds with an empty queue only when stopping_ is set.
        if (jobs_.empty()) {
            break;  // stopping, and every job has run
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
        ++done_;
        idleDue = true;
        settled_.notify_all();
    }
}

}  // namespace dialer::media
