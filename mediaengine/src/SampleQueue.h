#pragma once

// A bounded first-in first-out queue of samples between the audio device's thread and the
// media thread. When full, the oldest samples give way.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace dialer::mediaengine {

class SampleQueue {
public:
    explicit SampleQueue(std::size_t capacity) : capacity_(capacity) {}

    void Push(std::span<const std::int16_t> samples) {
        {
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), samples.begin(), samples.end());
            if (samples_.size() > capacity_) {
                samples_.erase(
                    samples_.begin(),
                    samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - capacity_));
            }
        }
        ready_.notify_one();
    }

    // Takes exactly out.size() samples, waiting up to `timeout` for them; false on time-out
    // or once closed.
    bool Pop(std::span<std::int16_t> out, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout,
                             [&] { return closed_ || samples_.size() >= out.size(); }) ||
            closed_) {
            return false;
        }
        TakeLocked(out);
        return true;
    }

    // Takes out.size() samples if there are that many; false (and nothing taken) otherwise.
    bool TryPop(std::span<std::int16_t> out) {
        std::lock_guard lock(mutex_);
        if (samples_.size() < out.size()) {
            return false;
        }
        TakeLocked(out);
        return true;
    }

    // Keeps at most `keep` samples, dropping the oldest.
    void TrimTo(std::size_t keep) {
        std::lock_guard lock(mutex_);
        if (samples_.size() > keep) {
            samples_.erase(samples_.begin(),
                           samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - keep));
        }
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

    // Empties the queue and opens it again after Close.
    void Reset() {
        std::lock_guard lock(mutex_);
        samples_.clear();
        closed_ = false;
    }

    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    void TakeLocked(std::span<std::int16_t> out) {
        std::copy_n(samples_.begin(), out.size(), out.begin());
        samples_.erase(samples_.begin(),
                       samples_.begin() + static_cast<std::ptrdiff_t>(out.size()));
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::int16_t> samples_;
    bool closed_ = false;
};

}  // namespace dialer::mediaengine
