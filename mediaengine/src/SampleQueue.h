#pragma once

// A bounded first-in first-out queue of samples between the audio device's thread and the
// media thread. When full, the oldest samples give way. A ring of fixed size: nothing is
// allocated once it exists.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace dialer::mediaengine {

class SampleQueue {
public:
    explicit SampleQueue(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

    // Appends, and tells how many samples the queue then holds.
    std::size_t Push(std::span<const std::int16_t> samples) {
        std::size_t held = 0;
        {
            std::lock_guard lock(mutex_);
            if (samples.size() > ring_.size()) {
                samples = samples.last(ring_.size());
            }
            const std::size_t total = size_ + samples.size();
            if (total > ring_.size()) {
                DropLocked(total - ring_.size());  // at most size_: samples fit the ring
            }
            // In at most two pieces: up to the end of the ring, then from its start.
            const std::size_t at = (head_ + size_) % ring_.size();
            const std::size_t first = std::min(samples.size(), ring_.size() - at);
            std::copy_n(samples.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
                      ring_.begin());
            size_ += samples.size();
            held = size_;
        }
        ready_.notify_one();
        return held;
    }

    // Takes exactly out.size() samples, waiting up to `timeout` for them; false on time-out
    // or once closed.
    bool Pop(std::span<std::int16_t> out, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return closed_ || size_ >= out.size(); }) ||
            closed_) {
            return false;
        }
        TakeLocked(out);
        return true;
    }

    // Takes out.size() samples if there are that many; false (and nothing taken) otherwise.
    bool TryPop(std::span<std::int16_t> out) {
        std::lock_guard lock(mutex_);
        if (size_ < out.size()) {
            return false;
        }
        TakeLocked(out);
        return true;
    }

    // Keeps at most `keep` samples, dropping the oldest.
    void TrimTo(std::size_t keep) {
        std::lock_guard lock(mutex_);
        if (size_ > keep) {
            DropLocked(size_ - keep);
        }
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return size_;
    }

    // Empties the queue and opens it again after Close.
    void Reset() {
        std::lock_guard lock(mutex_);
        head_ = size_ = 0;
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
        const std::size_t first = std::min(out.size(), ring_.size() - head_);
        std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(head_), first, out.begin());
        std::copy_n(ring_.begin(), out.size() - first,
                    out.begin() + static_cast<std::ptrdiff_t>(first));
        DropLocked(out.size());
    }

    // Forgets the oldest `count` samples.
    void DropLocked(std::size_t count) {
        head_ = (head_ + count) % ring_.size();
        size_ -= count;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;  // the oldest sample
    std::size_t size_ = 0;
    bool closed_ = false;
};

}  // namespace dialer::mediaengine
