#pragma once

// The energy of a span of samples: the sum of their squares. It runs on every tick in both
// directions, so with SSE2 it takes eight samples at a time, squared and added in pairs by
// multiply-add: at most 2^31 a pair, which fits 32 bits unsigned and is widened to 64 before
// it is added up.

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
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;  // two 64-bit lanes
    for (; at + 8 <= samples.size(); at += 8) {
        const __m128i eight =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data() + at));
        const __m128i pairs = _mm_madd_epi16(eight, eight);
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, zero));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, zero));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    energy = lanes[0] + lanes[1];
#endif
    for (const std::int16_t sample : samples.subspan(at)) {
        const std::int32_t value = sample;
        energy += static_cast<std::uint64_t>(value * value);
    }
    return energy;
}

}  // namespace dialer::mediaengine
