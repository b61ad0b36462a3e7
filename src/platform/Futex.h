#pragma once

// Waiting on a 32-bit word without a lock: where a thread hands work to another every few
// milliseconds, a mutex and a condition variable per hand-off cost more than the work.
// The waker only enters the kernel when it knows somebody sleeps.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace dialer::platform {

// Sleeps while `word` holds `expected`, for at most `timeout`. Returns when woken, at once
// when the word already differs, on time-out, or on a signal: callers look again.
void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::chrono::nanoseconds timeout);

// Wakes up to `count` threads sleeping on `word`.
void FutexWake(std::atomic<std::uint32_t>& word, int count);

}  // namespace dialer::platform
