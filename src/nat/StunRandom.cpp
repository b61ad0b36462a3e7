/*
 * Draws 32-bit random numbers and random source ports from one process-wide Mersenne Twister,
 * built on the first call of StunRandom32 and guarded by a mutex so that any thread may draw.
 */
#include "nat/StunRandom.h"

#include <chrono>
#include <mutex>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace dialer::nat {
namespace {

std::uint64_t TimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
#endif
}

class Generator {
public:
    std::uint32_t Next32() {
        const std::lock_guard lock(mutex_);
        // Each draw keeps its upper 16 bits, and two such halves make one 32-bit value.
        const auto high = static_cast<std::uint32_t>(engine_() >> 16);
        const auto low = static_cast<std::uint32_t>(engine_() >> 16);
        return (high << 16) + low;
    }

private:
    std::mutex mutex_;
    std::mt19937 engine_{static_cast<std::mt19937::result_type>(TimeStampCounter())};
};

}  // namespace

std::uint32_t StunRandom32() {
    static Generator generator;
    return generator.Next32();
}

std::uint16_t RandomSourcePort() {
    // Keeps the low 14 bits and sets bit 14, so a draw of 0x12345678 gives 0x1678 | 0x4000 =
    // 0x5678, port 22136.
    return static_cast<std::uint16_t>((StunRandom32() & 0x3FFF) | 0x4000);
}

}  // namespace dialer::nat
