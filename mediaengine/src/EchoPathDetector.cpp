#include "EchoPathDetector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dialer::mediaengine {

namespace {

// Signs are read from any byte of a row of words, which takes the low byte first.
static_assert(std::endian::native == std::endian::little);

constexpr std::size_t kWordBits = 64;
constexpr std::size_t kBlockBits = EchoPathDetector::kBlockWords * kWordBits;

// Bit j set: the sum of the j-th eight samples lies below `level`. `total` gains the sums.
std::uint64_t SignsOfEights(std::span<const std::int16_t> samples, std::size_t count,
                            std::int32_t level, std::int64_t& total) {
    std::uint64_t signs = 0;
    std::size_t j = 0;
#if defined(__SSE2__)
    // Pairs are added as they are multiplied by one; the four pair sums of each eight are then
    // added across vectors, four or two eights at a time.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i levels = _mm_set1_epi32(level);
    __m128i totals = _mm_setzero_si128();
    const auto pairs = [&](std::size_t eight) {
        return _mm_madd_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data() + eight * 8)), ones);
    };
    const auto halves = [](__m128i a, __m128i b) {
        return _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    };
    const auto below = [&](__m128i sums) {
        return static_cast<std::uint64_t>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(sums, levels))));
    };
    for (; j + 4 <= count; j += 4) {
        const __m128i low = halves(pairs(j), pairs(j + 1));
        const __m128i high = halves(pairs(j + 2), pairs(j + 3));
        const __m128i sums =
            _mm_add_epi32(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
        signs |= below(sums) << j;
        totals = _mm_add_epi32(totals, sums);
    }
    for (; j + 2 <= count; j += 2) {
        const __m128i both = halves(pairs(j), pairs(j + 1));
        const __m128i sums = _mm_move_epi64(_mm_add_epi32(both, _mm_unpackhi_epi64(both, both)));
        signs |= (below(sums) & 3) << j;
        totals = _mm_add_epi32(totals, sums);
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), totals);
    total += std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; j < count; ++j) {
        std::int32_t sum = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            sum += samples[j * 8 + i];
        }
        signs |= static_cast<std::uint64_t>(sum < level) << j;
        total += sum;
    }
    return signs;
}

// Where the block's microphone signs disagree with the speaker's, at each lag: the count goes
// to `slot`, replacing the oldest block's in `sums` and that of the block kRecentBlocks back
// (`recentSlot`) in `recentSums`.
struct LagCounts {
    const std::uint64_t* microphone;  // kBlockWords
    // The speaker's signs from the largest lag's first on, eight times: moved down by 0 to 7
    // bits, `words` each. Any 64 signs in a row then start at a byte of one of them.
    const std::uint64_t* speaker;
    std::size_t words;
    std::uint64_t noLag;  // where the block's first sign lies
    std::size_t lags;
    std::uint16_t* slot;
    const std::uint16_t* recentSlot;
    std::uint32_t* sums;
    std::uint32_t* recentSums;
};

// The fewest and the most disagreeing signs of any lag, in `sums` and in `recentSums`.
struct Extremes {
    std::uint32_t fewest;
    std::uint32_t most;
    std::uint32_t recentFewest;
    std::uint32_t recentMost;
};

template <typename Ones>
inline __attribute__((always_inline)) Extremes CountDisagreements(const LagCounts& counts,
                                                                  Ones ones) {
    const std::uint64_t microphone[3] = {counts.microphone[0], counts.microphone[1],
                                         counts.microphone[2]};
    for (std::size_t lag = 0; lag < counts.lags; ++lag) {
        const std::uint64_t at = counts.noLag - lag;
        const auto* const from =
            reinterpret_cast<const unsigned char*>(counts.speaker + (at % 8) * counts.words) +
            at / 8;
        const auto word = [&](std::size_t i) {
            std::uint64_t speaker;
            std::memcpy(&speaker, from + i * sizeof speaker, sizeof speaker);
            return microphone[i] ^ speaker;
        };
        const auto disagreeing = static_cast<std::uint16_t>(ones(word(0), word(1), word(2)));
        counts.sums[lag] = counts.sums[lag] - counts.slot[lag] + disagreeing;
        counts.recentSums[lag] = counts.recentSums[lag] - counts.recentSlot[lag] + disagreeing;
        counts.slot[lag] = disagreeing;
    }
    // Apart from the counting, where the compiler keeps them in fewer registers.
    const auto [fewest, most] = std::minmax_element(counts.sums, counts.sums + counts.lags);
    const auto [recentFewest, recentMost] =
        std::minmax_element(counts.recentSums, counts.recentSums + counts.lags);
    return {*fewest, *most, *recentFewest, *recentMost};
}

// The set bits of three words: per-nibble counts of each (at most 4), added up (at most 12,
// still within a nibble), then per byte and over the bytes.
int OnesByArithmetic(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    constexpr std::uint64_t kPairs = 0x5555555555555555;
    constexpr std::uint64_t kNibbles = 0x3333333333333333;
    constexpr std::uint64_t kBytes = 0x0F0F0F0F0F0F0F0F;
    const auto nibbleCounts = [](std::uint64_t word) {
        word -= (word >> 1) & kPairs;
        return (word & kNibbles) + ((word >> 2) & kNibbles);
    };
    std::uint64_t sum = nibbleCounts(a) + nibbleCounts(b) + nibbleCounts(c);
    sum = (sum & kBytes) + ((sum >> 4) & kBytes);  // at most 24 a byte
    return static_cast<int>((sum * 0x0101010101010101) >> 56);
}

Extremes CountByArithmetic(const LagCounts& counts) {
    return CountDisagreements(counts, OnesByArithmetic);
}

#if defined(__x86_64__)
// The population count instruction is not part of the baseline instruction set, but nearly
// every x86-64 processor has it; it counts the bits of a word in one step.
__attribute__((target("popcnt"))) int OnesByInstruction(std::uint64_t a, std::uint64_t b,
                                                        std::uint64_t c) {
    return __builtin_popcountll(a) + __builtin_popcountll(b) + __builtin_popcountll(c);
}

__attribute__((target("popcnt"))) Extremes CountByInstruction(const LagCounts& counts) {
    return CountDisagreements(counts, OnesByInstruction);
}

// Chosen while static objects are built, so the processor's features are looked up first.
const auto kCount = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") ? CountByInstruction : CountByArithmetic;
}();
#else
constexpr auto kCount = CountByArithmetic;
#endif

}  // namespace

std::uint64_t EchoPathDetector::Reducer::Signs(std::span<const std::int16_t> samples) {
    const std::size_t count = std::min<std::size_t>(samples.size() / kDecimation, kWordBits);
    std::int64_t total = 0;
    const std::uint64_t signs = SignsOfEights(samples, count, mean, total);
    // The mean follows the signal's over about 80 ms, so that no DC offset sways the signs.
    mean += (static_cast<std::int32_t>(total / static_cast<std::int64_t>(count)) - mean) / 8;
    return signs;
}

void EchoPathDetector::Configure(std::size_t tailSamples) {
    lags_ = tailSamples / kDecimation + 1;
    // The block and the lags before it, a word either side for unaligned reads; the ring
    // keeps two more for the frame that completes a block.
    const std::size_t span = (lags_ + kBlockBits) / kWordBits + 3;
    far_.assign(std::bit_ceil(span + 2), 0);
    tail_.assign(8 * span, 0);
    // Positions start a ring's length in, so that the lags of the first block read zeros.
    position_ = far_.size() * kWordBits;
    blockStart_ = position_;
    std::fill(std::begin(microphone_), std::end(microphone_), 0);
    playedFrames_ = 0;
    frames_ = 0;
    disagreements_.assign(kBlocks * lags_, 0);
    sums_.assign(lags_, 0);
    recentSums_.assign(lags_, 0);
    judged_ = 0;
    heard_ = false;
    faintlyHeard_ = false;
    microphoneReducer_ = {};
    farReducer_ = {};
}

void EchoPathDetector::Process(std::span<const std::int16_t> microphone,
                               std::span<const std::int16_t> played, bool speakerPlayed) {
    const std::size_t count = played.size() / kDecimation;
    if (far_.empty() || microphone.size() != played.size() || count == 0 || count > kWordBits) {
        return;
    }
    ++frames_;
    playedFrames_ += speakerPlayed ? 1 : 0;
    const std::uint64_t farSigns = farReducer_.Signs(played);
    const std::uint64_t microphoneSigns = microphoneReducer_.Signs(microphone);
    // The speaker's signs go to the ring whole, before the block they may complete is judged.
    const std::size_t mask = far_.size() - 1;
    const std::uint64_t word = position_ / kWordBits;
    const std::size_t offset = position_ % kWordBits;
    far_[word & mask] = offset == 0 ? farSigns : far_[word & mask] | farSigns << offset;
    if (offset + count > kWordBits) {
        far_[(word + 1) & mask] = farSigns >> (kWordBits - offset);
    }
    const std::size_t room = kBlockBits - (position_ - blockStart_);
    if (count < room) {
        AppendMicrophone(microphoneSigns, count);
        return;
    }
    AppendMicrophone(microphoneSigns, room);
    JudgeBlock();
    if (count > room) {
        AppendMicrophone(microphoneSigns >> room, count - room);
    }
}

void EchoPathDetector::AppendMicrophone(std::uint64_t signs, std::size_t count) {
    const std::size_t inBlock = position_ - blockStart_;
    std::uint64_t& word = microphone_[inBlock / kWordBits];
    const std::size_t offset = inBlock % kWordBits;
    if (count < kWordBits) {
        signs &= (std::uint64_t{1} << count) - 1;
    }
    word = offset == 0 ? signs : word | signs << offset;
    if (offset + count > kWordBits) {
        microphone_[inBlock / kWordBits + 1] = signs >> (kWordBits - offset);
    }
    position_ += count;
}

void EchoPathDetector::JudgeBlock() {
    // Blocks in which the speaker was mostly silent can hold no echo and tell nothing.
    const bool played = playedFrames_ * 4 >= frames_ * 3;
    playedFrames_ = 0;
    frames_ = 0;
    const std::uint64_t start = blockStart_;
    blockStart_ = position_;
    if (!played) {
        return;
    }
    // The ring's words from the largest lag's first sign on, in a row, moved by 0 to 7 bits.
    const std::size_t mask = far_.size() - 1;
    const std::uint64_t first = (start - (lags_ - 1)) / kWordBits;
    const std::size_t words = tail_.size() / 8;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint64_t word = far_[(first + i) & mask];
        const std::uint64_t next = far_[(first + i + 1) & mask];
        tail_[i] = word;
        for (unsigned shift = 1; shift < 8; ++shift) {
            tail_[shift * words + i] = (word >> shift) | (next << (kWordBits - shift));
        }
    }
    const auto slot = [&](std::size_t back) {
        return disagreements_.data() + ((judged_ + kBlocks - back) % kBlocks) * lags_;
    };
    const Extremes extremes =
        kCount({microphone_, tail_.data(), words, start - first * kWordBits, lags_, slot(0),
                slot(kRecentBlocks), sums_.data(), recentSums_.data()});
    ++judged_;
    // The strongest correlation of any lag, from the fewest or the most disagreeing signs
    // (all agreeing is +1, none -1: an echo path that inverts).
    const auto strongest = [](std::uint32_t fewest, std::uint32_t most, std::size_t blocks) {
        const double total = static_cast<double>(kBlockBits * blocks);
        return std::max(1 - 2 * (fewest / total), 2 * (most / total) - 1);
    };
    const double overAll =
        judged_ >= kBlocks ? strongest(extremes.fewest, extremes.most, kBlocks) : 0;
    const double recently = judged_ >= kRecentBlocks ? strongest(extremes.recentFewest,
                                                                 extremes.recentMost, kRecentBlocks)
                                                     : 0;
    heard_ = overAll >= kHeard || recently >= kRecentlyHeard;
    faintlyHeard_ = overAll >= kHeard * kFaintShare || recently >= kRecentlyHeard * kFaintShare;
}

}  // namespace dialer::mediaengine
