#pragma once

// Whether the microphone hears the speaker: a watch cheap enough to run all call long, which
// lets the echo canceller rest where there is no echo path (a headset) and wakes it when one
// appears (the call moves to loudspeakers).
//
// Both signals are cut to 1 kHz (sums of eight samples) and only their signs about their
// mean are kept, 64 to a word. For every block of 192 ms in which the speaker played, the
// share of signs the microphone and the speaker agree on at each lag of the echo tail gives a
// correlation in [-1, 1]: XOR and a bit count per word and lag. An echo path gives the same
// correlation, with the same sign, at its delay block after block, even while the near end
// talks over it; two voices that merely resemble each other (a shared pitch, the same rhythm)
// give values that wander in sign and lag. So each lag's correlation is averaged over the last
// blocks, and the echo is heard when that average stands clear of what chance leaves.

#include <cstdint>
#include <span>
#include <vector>

namespace dialer::mediaengine {

class EchoPathDetector {
public:
    static constexpr std::size_t kDecimation = 8;  // 8 kHz to 1 kHz
    static constexpr std::size_t kBlockWords = 3;  // 192 ms
    // An echo counts as heard where a lag's correlation averaged over the last 8 blocks
    // (1.5 s of the far end talking) reaches 0.2, or over the last 3 reaches 0.4. Unrelated
    // speech keeps these below about 0.15 and 0.25; an echo heard on its own reaches the
    // second within half a second, and one half as loud as a near talker who talks all the
    // while mostly reaches the first within a few seconds. Fainter signs, from three quarters
    // of those, still count where an echo was heard before.
    static constexpr std::size_t kBlocks = 8;
    static constexpr double kHeard = 0.2;
    static constexpr std::size_t kRecentBlocks = 3;
    static constexpr double kRecentlyHeard = 0.4;
    static constexpr double kFaintShare = 0.75;

    // Lags from 0 to `tailSamples` (8 kHz) are searched. Forgets all it has seen.
    void Configure(std::size_t tailSamples);
    // `microphone` and `played` span the same time, a multiple of kDecimation samples long.
    // `speakerPlayed`: the speaker was audible within the echo tail, so an echo may arrive.
    void Process(std::span<const std::int16_t> microphone, std::span<const std::int16_t> played,
                 bool speakerPlayed);
    bool HearsEcho() const { return heard_; }
    bool HearsFaintEcho() const { return faintlyHeard_; }

private:
    // A signal cut to 1 kHz, as signs.
    struct Reducer {
        std::int32_t mean = 0;  // of the sums lately
        // Bit i set: the i-th sum of kDecimation samples lies below the mean.
        std::uint64_t Signs(std::span<const std::int16_t> samples);
    };

    void AppendMicrophone(std::uint64_t signs, std::size_t count);
    void JudgeBlock();

    std::size_t lags_ = 0;
    std::vector<std::uint64_t> far_;   // a ring of the speaker's signs, by absolute position
    std::vector<std::uint64_t> tail_;  // the block's lags of the ring, in a row, eight ways
    std::uint64_t position_ = 0;       // absolute position of the next sign
    std::uint64_t blockStart_ = 0;
    std::uint64_t microphone_[kBlockWords] = {};
    std::size_t playedFrames_ = 0;  // of this block, with speakerPlayed
    std::size_t frames_ = 0;
    // Per lag: disagreeing signs in each of the last kBlocks judged blocks, and their sums
    // over those and over the last kRecentBlocks.
    std::vector<std::uint16_t> disagreements_;
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint32_t> recentSums_;
    std::size_t judged_ = 0;
    bool heard_ = false;
    bool faintlyHeard_ = false;
    Reducer microphoneReducer_;
    Reducer farReducer_;
};

}  // namespace dialer::mediaengine
