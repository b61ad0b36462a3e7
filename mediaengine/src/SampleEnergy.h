#pragma once

// The energy of a span of samples (the sum of their squares), exact but for -32768, which
// counts as -32767. It runs on every tick in both directions, so with SSE2 it takes eight
// samples at a time: squares summed in pairs by multiply-add (two such pairs fit an unsigned
// 32-bit lane, -32768 excluded) and widened to 64 bits every sixteen samples.

#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dialer::mediaengine {

inline std::uint64_t SampleEnergy(std::span<const std::int16_t> samples) {
    std::uint64_t energy = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i floor = _mm_set1_epi16(-32767);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128();  // two 64-bit lanes
    for (; at + 16 <= samples.size(); at += 16) {
        const auto* block = reinterpret_cast<const __m128i*>(samples.data() + at);
        const __m128i first = _mm_max_epi16(_mm_loadu_si128(block), floor);
        const __m128i second = _mm_max_epi16(_mm_loadu_si128(block + 1), floor);
        const __m128i pairs =
            _mm_add_epi32(_mm_madd_epi16(first, first), _mm_madd_epi16(second, second));
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, zero));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, zero));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    energy = lanes[0] + lanes[1];
#endif
    for (const std::int16_t sample : samples.subspan(at)) {
        const std::int32_t value = sample == -32768 ? -32767 : sample;
        energy += static_cast<std::uint64_t>(value * value);
    }
    return energy;
}

}  // namespace dialer::mediaengine
