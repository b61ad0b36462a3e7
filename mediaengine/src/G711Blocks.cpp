/*
 * Converts between 16-bit linear samples and G.711 µ-law or A-law codes by table lookup. The
 * tables are filled once from the per-value converters: 256 entries for decoding and one entry per
 * 16-bit sample for encoding. Each entry point picks the law's table, lets an AVX2 gather loop
 * take whole runs of 16 when the fastest path is asked for and the processor supports it, and
 * finishes the remainder with a plain loop. Only the input span's length is used, so the output
 * span must be at least as long.
 */
#include "G711Blocks.h"

#include <array>
#include <cstddef>

#include "Codec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// This only makes the AVX2 code compiled in; HasAvx2 still decides at run time whether it is used.
#define DIALER_G711_AVX2 1
#endif

namespace dialer::mediaengine {

namespace {

// Every code's linear value, widened to 32 bits for the gathers.
struct DecodeTable {
    // Entries are 32-bit so the decode gather can fetch one per lane with a scale of 4; values
    // still fit in 16 bits.
    explicit DecodeTable(std::int16_t (*toLinear)(std::uint8_t)) {
        for (std::size_t code = 0; code < values.size(); ++code) {
            values[code] = toLinear(static_cast<std::uint8_t>(code));
        }
    }
    std::array<std::int32_t, 256> values{};
};

// The code of every sample, indexed by its 16 bits read without sign: a lookup is one load.
// A gather reads four bytes from each index, hence three bytes to spare at the end.
struct EncodeTable {
    explicit EncodeTable(std::uint8_t (*toCode)(std::int16_t)) {
        for (std::size_t index = 0; index < 65536; ++index) {
            // Each index is turned back into the sample whose bits it holds, so index 65535 maps
            // to sample -1.
            codes[index] = toCode(static_cast<std::int16_t>(static_cast<std::uint16_t>(index)));
        }
    }
    std::array<std::uint8_t, 65536 + 3> codes{};
};

// Both decode tables are built on the first call, and C++ guarantees that each static is
// initialised exactly once even when the first calls race.
const DecodeTable& Decoding(G711Law law) {
    static const DecodeTable ulaw(UlawToLinear);
    static const DecodeTable alaw(AlawToLinear);
    return law == G711Law::kUlaw ? ulaw : alaw;
}

// 64 KB each, built when a law is first wanted for sending.
const EncodeTable& Encoding(G711Law law) {
    // Only the requested law's encode table is built, so a call that sends only µ-law never builds
    // the A-law table.
    if (law == G711Law::kUlaw) {
        static const EncodeTable ulaw(LinearToUlaw);
        return ulaw;
    }
    static const EncodeTable alaw(LinearToAlaw);
    return alaw;
}

// Four at a time, which shares the loop's own work among them.
void EncodePlain(const EncodeTable& table, const std::int16_t* samples, std::size_t count,
                 std::uint8_t* codes) {
    // The unsigned cast maps negative samples into the upper half of the table: -32768 becomes
    // index 32768.
    const auto code = [&](std::int16_t sample) {
        return table.codes[static_cast<std::uint16_t>(sample)];
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        codes[i] = code(samples[i]);
        codes[i + 1] = code(samples[i + 1]);
        codes[i + 2] = code(samples[i + 2]);
        codes[i + 3] = code(samples[i + 3]);
    }
    for (; i < count; ++i) {
        codes[i] = code(samples[i]);
    }
}

void DecodePlain(const DecodeTable& table, const std::uint8_t* codes, std::size_t count,
                 std::int16_t* samples) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // This narrowing loses nothing, since every entry came from a 16-bit value.
        samples[i] = static_cast<std::int16_t>(table.values[codes[i]]);
        samples[i + 1] = static_cast<std::int16_t>(table.values[codes[i + 1]]);
        samples[i + 2] = static_cast<std::int16_t>(table.values[codes[i + 2]]);
        samples[i + 3] = static_cast<std::int16_t>(table.values[codes[i + 3]]);
    }
    for (; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(table.values[codes[i]]);
    }
}

#if defined(DIALER_G711_AVX2)

bool HasAvx2() {
    // The feature query runs once, and later calls return the cached answer.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// Sixteen samples a round: their codes gathered as 32-bit words from their byte offsets,
// the low byte of each kept. Returns how many were done.
__attribute__((target("avx2"))) std::size_t EncodeAvx2(const EncodeTable& table,
                                                       const std::int16_t* samples,
                                                       std::size_t count, std::uint8_t* codes) {
    // Indices are byte offsets (scale 1), so each lane reads four bytes starting at its sample's
    // code. The three spare bytes keep the read at index 65535 inside the array.
    const auto* base = reinterpret_cast<const int*>(table.codes.data());
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
        // Zero extension, not sign extension, is used so that negative samples land in the upper
        // half, as in EncodePlain.
        const __m256i first = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(block));
        const __m256i second = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(block, 1));
        const __m256i low = _mm256_and_si256(_mm256_i32gather_epi32(base, first, 1), lowByte);
        const __m256i high = _mm256_and_si256(_mm256_i32gather_epi32(base, second, 1), lowByte);
        // Packing works within 128-bit halves: put the quarters back in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), bytes);
    }
    // This is always a multiple of 16 and no larger than count; the caller encodes the rest.
    return i;
}

__attribute__((target("avx2"))) std::size_t DecodeAvx2(const DecodeTable& table,
                                                       const std::uint8_t* codes, std::size_t count,
                                                       std::int16_t* samples) {
    const int* base = table.values.data();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
        // The upper eight codes are shifted down to feed the second gather. The signed pack is
        // exact because every entry fits in 16 bits.
        const __m256i low = _mm256_i32gather_epi32(base, _mm256_cvtepu8_epi32(block), 4);
        const __m256i high =
            _mm256_i32gather_epi32(base, _mm256_cvtepu8_epi32(_mm_srli_si128(block, 8)), 4);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i), words);
    }
    return i;
}

#endif

}  // namespace

// Builds the law's 64 KB table ahead of time, so the first EncodeG711 call does not pay for it.
void PrepareG711Encoding(G711Law law) {
    static_cast<void>(Encoding(law));
}

void EncodeG711(G711Law law, std::span<const std::int16_t> samples, std::span<std::uint8_t> codes,
                BlockPath path) {
    const EncodeTable& table = Encoding(law);
    std::size_t done = 0;
#if defined(DIALER_G711_AVX2)
    // Any other path skips the gather loop. Both paths read the same table, so the codes are
    // identical either way.
    if (path == BlockPath::kFastest && HasAvx2()) {
        done = EncodeAvx2(table, samples.data(), samples.size(), codes.data());
    }
#else
    static_cast<void>(path);
#endif
    // This covers everything when AVX2 is not used, and otherwise the last count mod 16 samples.
    EncodePlain(table, samples.data() + done, samples.size() - done, codes.data() + done);
}

void DecodeG711(G711Law law, std::span<const std::uint8_t> codes, std::span<std::int16_t> samples,
                BlockPath path) {
    const DecodeTable& table = Decoding(law);
    std::size_t done = 0;
#if defined(DIALER_G711_AVX2)
    if (path == BlockPath::kFastest && HasAvx2()) {
        done = DecodeAvx2(table, codes.data(), codes.size(), samples.data());
    }
#else
    static_cast<void>(path);
#endif
    // As with encoding, the plain loop decodes whatever the gather loop left undone.
    DecodePlain(table, codes.data() + done, codes.size() - done, samples.data() + done);
}

}  // namespace dialer::mediaengine
