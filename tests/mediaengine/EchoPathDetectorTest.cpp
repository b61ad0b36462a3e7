#include "EchoPathDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Codec.h"

namespace dialer::mediaengine {
namespace {

// A voice of the kind that fools simple detectors: harmonics of a steady pitch under a steady
// syllable rhythm, over a little noise. Two such voices share harmonics and rhythm.
std::vector<double> SteadyVoice(double pitchHz, std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 300);
    std::vector<double> voice(length);
    for (std::size_t at = 0; at < length; ++at) {
        const double t = static_cast<double>(at) / kVoiceRate;
        double harmonics = 0;
        for (int k = 1; k < 12; ++k) {
            harmonics += std::sin(2 * std::numbers::pi * pitchHz * k * t) / k;
        }
        const double syllables = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
        voice[at] = 5000 * syllables * harmonics + noise(random);
    }
    return voice;
}

std::vector<double> Noise(std::size_t length, unsigned seed, double offset) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(offset, 3000);
    std::vector<double> samples(length);
    for (double& sample : samples) {
        sample = noise(random);
    }
    return samples;
}

// Both ends talk all the time; the microphone hears its talker and, where there is one, the
// speaker through an echo path (a gain and a delay). The detector searches a 128 ms tail.
TEST(EchoPathDetector, HearsTheSpeakerInTheMicrophoneAndNothingElse) {
    struct Case {
        const char* name;
        bool voices;  // steady voices; otherwise noise with a DC offset
        double echoGain;
        std::size_t echoDelay;
        bool heard;
    };
    const Case cases[] = {
        {"echo half as loud as the talker, 20 ms late", false, 0.5, 160, true},
        {"the same echo inverted", false, -0.5, 160, true},
        {"echo 120 ms late", false, 0.5, 960, true},
        {"echo later than the tail", false, 0.5, 1600, false},
        {"no echo, noise with DC offsets at both ends", false, 0, 0, false},
        {"no echo, two voices sharing harmonics and rhythm", true, 0, 0, false},
        {"echo of a voice under the other voice", true, 0.5, 160, true},
    };
    constexpr std::size_t kLength = kVoiceRate * 6;
    for (const Case& test : cases) {
        const std::vector<double> talker =
            test.voices ? SteadyVoice(140, kLength, 1) : Noise(kLength, 1, 900);
        const std::vector<double> far =
            test.voices ? SteadyVoice(210, kLength, 2) : Noise(kLength, 2, -700);
        EchoPathDetector detector;
        detector.Configure(1024);
        bool faint = false;
        bool heard = false;
        for (std::size_t start = 0; start + kTickSamples <= kLength; start += kTickSamples) {
            std::vector<std::int16_t> microphone(kTickSamples);
            std::vector<std::int16_t> played(kTickSamples);
            for (std::size_t i = 0; i < kTickSamples; ++i) {
                const std::size_t at = start + i;
                const double echo = at >= test.echoDelay ? far[at - test.echoDelay] : 0;
                microphone[i] =
                    static_cast<std::int16_t>(std::lround(talker[at] + test.echoGain * echo));
                played[i] = static_cast<std::int16_t>(std::lround(far[at]));
            }
            detector.Process(microphone, played, true);
            faint = faint || detector.HearsFaintEcho();
            heard = heard || detector.HearsEcho();
        }
        EXPECT_EQ(heard, test.heard) << test.name;
        if (!test.heard) {
            EXPECT_FALSE(faint) << test.name;
        }
    }
}

// Blocks in which the speaker did not play tell nothing, however alike the two signals are.
TEST(EchoPathDetector, JudgesOnlyWhereTheSpeakerPlayed) {
    EchoPathDetector detector;
    detector.Configure(1024);
    const std::vector<double> noise = Noise(kVoiceRate * 4, 3, 0);
    for (std::size_t start = 0; start + kTickSamples <= noise.size(); start += kTickSamples) {
        std::vector<std::int16_t> samples(kTickSamples);
        for (std::size_t i = 0; i < kTickSamples; ++i) {
            samples[i] = static_cast<std::int16_t>(std::lround(noise[start + i]));
        }
        detector.Process(samples, samples, false);
        ASSERT_FALSE(detector.HearsFaintEcho());
    }
}

}  // namespace
}  // namespace dialer::mediaengine
