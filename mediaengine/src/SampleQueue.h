#pragma once

// A bounded first-in first-out queue of samples from one thread to one other: between the
// audio device's thread and the media thread, a hand-off every 10 ms. It takes no lock, so
// the device's thread never waits for the media thread; only a reader waiting for samples
// sleeps, and a writer enters the kernel only to wake it.
//
// It holds `capacity` samples; beyond that the oldest give way. The reader drops them as it
// reads, so the ring has room for twice the capacity: the writer never writes where the
// reader may be reading. Only a reader that stops for longer than twice the capacity runs
// the ring full, and then what the writer brings is lost until it reads again.
//
// Push is the writer's; Pop, TryPop and TrimTo are the reader's; Reset only while neither
// runs; Close and Size from anywhere.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Futex.h"

namespace dialer::mediaengine {

class SampleQueue {
public:
    explicit SampleQueue(std::size_t capacity)
        : capacity_(std::max<std::size_t>(capacity, 1)), ring_(2 * capacity_) {}

    // Appends, and tells how many samples the queue then holds.
    std::size_t Push(std::span<const std::int16_t> samples) {
        if (samples.size() > capacity_) {
            samples = samples.last(capacity_);
        }
        const std::uint64_t write = write_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        if (write + samples.size() - read > ring_.size()) {
            return Held(write, read);  // the reader has stopped: see above
        }
        // In at most two pieces: up to the end of the ring, then from its start.
        const std::size_t at = write % ring_.size();
        const std::size_t first = std::min(samples.size(), ring_.size() - at);
        std::copy_n(samples.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
                  ring_.begin());
        const std::uint64_t written = write + samples.size();
        // Sequentially consistent with the reader's announcement that it sleeps: either it
        // sees these samples, or this sees it sleeping and wakes it.
        write_.store(written, std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_seq_cst)) {
            wakes_.fetch_add(1, std::memory_order_seq_cst);
            platform::FutexWake(wakes_, 1);
        }
        return Held(written, read);
    }

    // Takes exactly out.size() samples, waiting up to `timeout` for them; false on time-out
    // or once closed.
    bool Pop(std::span<std::int16_t> out, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_.load(std::memory_order_acquire)) {
            if (TryPop(out)) {
                return true;
            }
            sleeping_.store(true, std::memory_order_seq_cst);
            const std::uint32_t wakes = wakes_.load(std::memory_order_seq_cst);
            // A writer that came between the look above and the announcement did not wake
            // this thread: look again before sleeping.
            if (TryPop(out)) {
                sleeping_.store(false, std::memory_order_relaxed);
                return true;
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= decltype(left)::zero() || closed_.load(std::memory_order_acquire)) {
                sleeping_.store(false, std::memory_order_relaxed);
                return false;
            }
            platform::FutexWait(wakes_, wakes, left);
            sleeping_.store(false, std::memory_order_relaxed);
        }
        return false;
    }

    // Takes out.size() samples if there are that many; false (and nothing taken) otherwise.
    bool TryPop(std::span<std::int16_t> out) {
        // Sequentially consistent for Pop's second look (a plain load on x86).
        const std::uint64_t write = write_.load(std::memory_order_seq_cst);
        const std::uint64_t read = Oldest(write, read_.load(std::memory_order_relaxed));
        if (write - read < out.size()) {
            return false;
        }
        const std::size_t at = read % ring_.size();
        const std::size_t first = std::min(out.size(), ring_.size() - at);
        std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(at), first, out.begin());
        std::copy_n(ring_.begin(), out.size() - first,
                    out.begin() + static_cast<std::ptrdiff_t>(first));
        read_.store(read + out.size(), std::memory_order_release);
        return true;
    }

    // Keeps at most `keep` samples, dropping the oldest.
    void TrimTo(std::size_t keep) {
        const std::uint64_t write = write_.load(std::memory_order_acquire);
        const std::uint64_t read = Oldest(write, read_.load(std::memory_order_relaxed));
        read_.store(std::max(read, write - std::min<std::uint64_t>(write, keep)),
                    std::memory_order_release);
    }

    std::size_t Size() const {
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        return Held(write_.load(std::memory_order_acquire), read);
    }

    // Empties the queue and opens it again after Close.
    void Reset() {
        write_.store(0);
        read_.store(0);
        closed_.store(false);
    }

    // Ends every wait, now and to come, until Reset.
    void Close() {
        closed_.store(true, std::memory_order_seq_cst);
        wakes_.fetch_add(1, std::memory_order_seq_cst);
        platform::FutexWake(wakes_, 1);
    }

private:
    // The oldest sample still held: older ones have given way to newer.
    std::uint64_t Oldest(std::uint64_t write, std::uint64_t read) const {
        return std::max(read, write - std::min<std::uint64_t>(write, capacity_));
    }
    std::size_t Held(std::uint64_t write, std::uint64_t read) const {
        return static_cast<std::size_t>(write - std::min(write, Oldest(write, read)));
    }

    const std::size_t capacity_;
    std::vector<std::int16_t> ring_;
    // Samples ever written and read: positions in the ring modulo its size.
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> sleeping_{false};    // the reader waits, or is about to
    std::atomic<std::uint32_t> wakes_{0};  // what a sleeping reader waits to change
};

}  // namespace dialer::mediaengine
