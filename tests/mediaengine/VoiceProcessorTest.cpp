#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "Codec.h"
#include "VoiceProcessor.h"

namespace dialer::mediaengine {
namespace {

double Energy(std::span<const std::int16_t> samples) {
    double sum = 0;
    for (const std::int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return sum;
}

TSVoiceDuplexParams Duplex(bool echoCanceller) {
    TSVoiceDuplexParams duplex{};
    duplex.echoCanceller = echoCanceller ? 1 : 0;
    duplex.echoTail = 2;
    duplex.echoSuppression = 4;
    duplex.residualEcho = echoCanceller ? 1 : 0;
    return duplex;
}

// The microphone hears the speaker 20 ms late and at half level, and nothing else.
double EchoLeftDb(bool echoCanceller) {
    VoiceProcessor processor;
    processor.Configure(Duplex(echoCanceller));
    std::mt19937 random(4);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<std::int16_t> played(kTickSamples * 400);
    for (auto& sample : played) {
        sample = static_cast<std::int16_t>(std::clamp(noise(random), -32000.0, 32000.0));
    }
    constexpr std::size_t kDelay = 160;
    const std::size_t frame = processor.FrameSamples();
    double before = 0;
    double after = 0;
    for (std::size_t start = 0; start < played.size(); start += frame) {
        const std::span<const std::int16_t> speaker(played.data() + start, frame);
        std::vector<std::int16_t> microphone(frame);
        for (std::size_t i = 0; i < frame; ++i) {
            const std::size_t at = start + i;
            microphone[i] = static_cast<std::int16_t>(at >= kDelay ? played[at - kDelay] / 2 : 0);
        }
        const double input = Energy(microphone);
        processor.Process(microphone, speaker);
        if (start >= kTickSamples * 300) {  // after three seconds of adaptation
            before += input;
            after += Energy(microphone);
        }
    }
    return 10 * std::log10(std::max(after, 1.0) / before);
}

TEST(VoiceProcessor, TheEchoCancellerRemovesTheSpeakerFromTheMicrophone) {
    EXPECT_GT(EchoLeftDb(false), -1) << "without it the echo stays";
    EXPECT_LT(EchoLeftDb(true), -20);
}

// While the speaker is silent no echo can arrive: the talker's voice then passes exactly as
// without the canceller (whose input filter would take away its low tones), and the
// canceller takes over again, still adapted, when the far end speaks.
TEST(VoiceProcessor, TheEchoCancellerStandsAsideWhileTheSpeakerIsSilent) {
    VoiceProcessor withCanceller;
    withCanceller.Configure(Duplex(true));
    VoiceProcessor without;
    without.Configure(Duplex(false));
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<std::int16_t> played(kTickSamples * 700, 0);
    for (std::size_t at = kTickSamples * 300; at < played.size(); ++at) {
        played[at] = static_cast<std::int16_t>(std::clamp(noise(random), -32000.0, 32000.0));
    }
    std::size_t differing = 0;
    double before = 0;
    double after = 0;
    const std::size_t frame = withCanceller.FrameSamples();
    for (std::size_t start = 0; start < played.size(); start += frame) {
        const std::span<const std::int16_t> speaker(played.data() + start, frame);
        std::vector<std::int16_t> microphone(frame);
        for (std::size_t i = 0; i < frame; ++i) {
            const std::size_t at = start + i;
            const double voice =
                4000 * std::sin(2 * std::numbers::pi * 150 * static_cast<double>(at) / kVoiceRate);
            const double echo = at >= 160 ? played[at - 160] / 2 : 0;
            microphone[i] = static_cast<std::int16_t>(at < kTickSamples * 300 ? voice : echo);
        }
        auto reference = microphone;
        withCanceller.Process(microphone, speaker);
        without.Process(reference, speaker);
        if (start >= kTickSamples * 30 && start < kTickSamples * 300 && microphone != reference) {
            ++differing;
        }
        if (start >= kTickSamples * 600) {
            before += Energy(reference);
            after += Energy(microphone);
        }
    }
    EXPECT_EQ(differing, 0u) << "frames of a talker facing a silent speaker that were changed";
    EXPECT_LT(10 * std::log10(std::max(after, 1.0) / before), -20) << "the echo is cancelled";
}

// The high-pass filter takes away a constant offset and keeps the voice band, the same
// whether it sees the signal at once or tick by tick.
TEST(VoiceProcessor, TheHighPassFilterRemovesAnOffsetAndKeepsTheVoice) {
    TSVoiceDuplexParams duplex{};
    duplex.highPass = 1;
    std::vector<std::int16_t> signal(kTickSamples * 50);
    for (std::size_t at = 0; at < signal.size(); ++at) {
        signal[at] = static_cast<std::int16_t>(
            8000 + 6000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(at) / 8000));
    }
    VoiceProcessor whole;
    whole.Configure(duplex);
    auto once = signal;
    whole.Process(once, once);
    VoiceProcessor ticks;
    ticks.Configure(duplex);
    for (std::size_t at = 0; at < signal.size(); at += kTickSamples) {
        ticks.Process(std::span(signal.data() + at, kTickSamples),
                      std::span(signal.data() + at, kTickSamples));
    }
    EXPECT_EQ(signal, once);
    const std::span<const std::int16_t> settled = std::span(once).last(kTickSamples * 10);
    double sum = 0;
    for (const std::int16_t sample : settled) {
        sum += sample;
    }
    EXPECT_LT(std::abs(sum / static_cast<double>(settled.size())), 50) << "the offset is gone";
    EXPECT_NEAR(std::sqrt(Energy(settled) / static_cast<double>(settled.size())),
                6000 / std::numbers::sqrt2, 300)
        << "1 kHz passes";
}

TEST(VoiceProcessor, GainScalesAndTheLimiterSoftensPeaks) {
    std::array<std::int16_t, 4> samples = {1000, -1000, 30000, -30000};
    ApplyGain(samples, 16384, false);
    EXPECT_EQ(samples, (std::array<std::int16_t, 4>{500, -500, 15000, -15000}));
    std::array<std::int16_t, 2> loud = {30000, -30000};
    ApplyGain(loud, 65535, false);
    EXPECT_EQ(loud, (std::array<std::int16_t, 2>{32767, -32768})) << "saturates";
    // Doubled, 16000 and 20000 would clip; above the knee (24576) they rise at a quarter.
    std::array<std::int16_t, 3> limited = {10000, 16000, 20000};
    ApplyGain(limited, 65536 - 1, true);
    EXPECT_NEAR(limited[0], 20000, 1);
    EXPECT_NEAR(limited[1], 24576 + (32000 - 24576) / 4, 2);
    EXPECT_NEAR(limited[2], 24576 + (40000 - 24576) / 4, 2);
    // At unity gain a single peak anywhere in a tick is softened, and nothing else changes.
    for (const std::size_t at : std::array<std::size_t, 5>{0, 15, 16, 47, 79}) {
        for (const std::int16_t peak : std::array<std::int16_t, 2>{28672, -28672}) {
            std::array<std::int16_t, kTickSamples> tick{};
            tick.fill(24000);
            tick[at] = peak;
            ApplyGain(tick, 32768, true);
            auto expected = tick;
            expected.fill(24000);
            expected[at] = static_cast<std::int16_t>(peak > 0 ? 25600 : -25600);
            EXPECT_EQ(tick, expected) << "peak " << peak << " at " << at;
        }
    }
}

}  // namespace
}  // namespace dialer::mediaengine
