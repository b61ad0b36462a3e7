#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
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

// Two phones in a call with headsets: no echo at all, both talkers at once, and each
// speaker playing the other side's processed microphone a network delay later. Each
// canceller must leave its talker's voice whole; one that adapts to the other side's
// voice sends it back, which the far canceller then takes for echo of its own, until both
// sides hear loud noise or nothing. Judged over the last two of three seconds, in 20 ms blocks.
TEST(VoiceProcessor, CancellersOfTwoPhonesTalkingAtOnceLeaveBothVoicesAlone) {
    constexpr std::array<double, 2> kToneHz = {440, 1000};
    constexpr double kAmplitude = 8000;
    constexpr std::size_t kBlock = 160;
    constexpr std::size_t kLength = kVoiceRate * 3;
    for (const std::size_t delayMs : {40u, 100u, 200u}) {
        std::array<VoiceProcessor, 2> phones;
        TSVoiceDuplexParams duplex = Duplex(true);
        duplex.highPass = 1;
        phones[0].Configure(duplex);
        phones[1].Configure(duplex);
        const std::size_t frame = phones[0].FrameSamples();
        const std::size_t delay = delayMs * kVoiceRate / 1000;
        std::array<std::vector<std::int16_t>, 2> sent = {std::vector<std::int16_t>(kLength),
                                                         std::vector<std::int16_t>(kLength)};
        for (std::size_t start = 0; start < kLength; start += frame) {
            for (std::size_t side = 0; side < 2; ++side) {
                const std::vector<std::int16_t>& far = sent[1 - side];
                std::vector<std::int16_t> speaker(frame);
                for (std::size_t i = 0; i < frame; ++i) {
                    const std::size_t at = start + i;
                    speaker[i] = at >= delay ? far[at - delay] : 0;
                    sent[side][at] = static_cast<std::int16_t>(
                        std::lround(kAmplitude * std::sin(2 * std::numbers::pi * kToneHz[side] *
                                                          static_cast<double>(at) / kVoiceRate)));
                }
                phones[side].Process(std::span(sent[side].data() + start, frame), speaker);
            }
        }
        for (std::size_t side = 0; side < 2; ++side) {
            std::size_t spoiled = 0;
            for (std::size_t start = kVoiceRate; start + kBlock <= kLength; start += kBlock) {
                const std::span<const std::int16_t> block(sent[side].data() + start, kBlock);
                std::complex<double> tone = 0;
                for (std::size_t i = 0; i < kBlock; ++i) {
                    tone += static_cast<double>(block[i]) *
                            std::polar(1.0, -2 * std::numbers::pi * kToneHz[side] *
                                                static_cast<double>(i) / kVoiceRate);
                }
                const double energy = Energy(block);
                const double inputEnergy = kAmplitude * kAmplitude / 2 * kBlock;
                // A pure tone has all of its energy at its frequency: 2|X|^2 / N.
                const double toneShare = 2 * std::norm(tone) / kBlock / std::max(energy, 1.0);
                if (toneShare < 0.9 || energy < inputEnergy / 2 || energy > inputEnergy * 1.4) {
                    ++spoiled;
                }
            }
            EXPECT_EQ(spoiled, 0u) << "blocks of the " << kToneHz[side] << " Hz talker spoiled, "
                                   << delayMs << " ms apart";
        }
    }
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

// A talker's voice as far as a canceller can tell: syllables of varying length, each a short
// hiss (a consonant) at times and then the harmonics of a gliding pitch (a vowel), over a
// faint noise.
class Talker {
public:
    Talker(double pitchHz, unsigned seed) : pitchHz_(pitchHz), random_(seed) {}

    double Next(bool talking) {
        if (++into_ >= syllableLength_) {
            into_ = 0;
            syllableLength_ = static_cast<std::size_t>((0.12 + 0.16 * Uniform()) * kVoiceRate);
            consonantLength_ = Uniform() < 0.5 ? syllableLength_ / 4 : 0;
            pitch_ = pitchHz_ * (0.85 + 0.3 * Uniform());
            glide_ = (Uniform() - 0.5) * 0.6 * pitchHz_ / static_cast<double>(syllableLength_);
        }
        double sound = 0;
        if (into_ < consonantLength_) {
            const double hiss = gauss_(random_);
            sound = 0.5 * (hiss - previousHiss_);  // a fricative's bright noise
            previousHiss_ = hiss;
        } else {
            pitch_ += glide_;
            phase_ += 2 * std::numbers::pi * pitch_ / kVoiceRate;
            for (int k = 1; k * pitch_ < 3400; ++k) {
                sound += std::sin(k * phase_) / k;
            }
            sound *= std::sin(std::numbers::pi * static_cast<double>(into_ - consonantLength_) /
                              static_cast<double>(syllableLength_ - consonantLength_));
        }
        return 20 * gauss_(random_) + (talking ? 4000 * sound : 0);
    }

private:
    double Uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    double pitchHz_;
    std::mt19937 random_;
    std::normal_distribution<double> gauss_{0, 1};
    double phase_ = 0;
    double pitch_ = 0;
    double glide_ = 0;
    double previousHiss_ = 0;
    std::size_t into_ = 0;
    std::size_t syllableLength_ = 0;
    std::size_t consonantLength_ = 0;
};

// Two people in a call taking turns of 1.5 to 4 s, each turn starting from half a second
// before the last one ends (both talk at once) to a second after it.
std::array<std::vector<double>, 2> Conversation(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::array<Talker, 2> talkers = {Talker(110, seed + 1), Talker(190, seed + 2)};
    std::array<std::vector<double>, 2> voices = {std::vector<double>(length),
                                                 std::vector<double>(length)};
    std::array<std::size_t, 2> turnEnd = {0, 0};
    std::size_t turn = 1;
    std::size_t nextTurn = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (at == nextTurn) {
            turn = 1 - turn;
            turnEnd[turn] =
                at + static_cast<std::size_t>((1.5 + 2.5 * uniform(random)) * kVoiceRate);
            nextTurn = turnEnd[turn] - static_cast<std::size_t>(0.5 * kVoiceRate) +
                       static_cast<std::size_t>(1.5 * uniform(random) * kVoiceRate);
        }
        for (std::size_t side = 0; side < 2; ++side) {
            voices[side][at] = talkers[side].Next(at < turnEnd[side]);
        }
    }
    return voices;
}

// A call on a headset (no echo) that moves to loudspeakers after 15 s and back after 35 s,
// both ends talking in turns and at times at once. Without an echo the canceller rests, and
// the microphone then passes exactly as without it; when the microphone starts hearing the
// speaker the canceller wakes within a second and a half and, from two seconds later, keeps
// the echo well down where the near end is silent; when the echo is gone it rests again.
TEST(VoiceProcessor, TheEchoCancellerRestsWithoutAnEchoPathAndWakesWhenOneAppears) {
    struct Path {
        const char* name;
        std::size_t delay;  // of the direct sound
        double gain;
        double roomGain;  // of a decaying tail of reflections over 80 ms after it; 0: none
        double minimumCutDb;
    };
    const Path paths[] = {{"loudspeaker 20 ms away", 164, 0.5, 0, 18},
                          {"laptop speakers in a reverberant room", 45, 0.3, 0.02, 15}};
    constexpr std::size_t kSecond = kVoiceRate;
    constexpr std::size_t kEchoStart = 15 * kSecond;
    constexpr std::size_t kEchoEnd = 35 * kSecond;
    constexpr std::size_t kLength = 75 * kSecond;
    const auto [near, far] = Conversation(kLength, 1);
    std::vector<std::int16_t> played(kLength);
    std::transform(far.begin(), far.end(), played.begin(),
                   [](double sample) { return static_cast<std::int16_t>(std::lround(sample)); });
    for (const Path& path : paths) {
        std::vector<double> response(path.delay + 1 + (path.roomGain > 0 ? 640 : 0));
        response[path.delay] = path.gain;
        std::mt19937 random(5);
        std::normal_distribution<double> reflection(0, path.roomGain);
        for (std::size_t i = path.delay + 1; i < response.size(); ++i) {
            response[i] = reflection(random) * std::exp(-static_cast<double>(i - path.delay) / 200);
        }
        VoiceProcessor processor;
        TSVoiceDuplexParams duplex = Duplex(true);
        duplex.highPass = 1;
        processor.Configure(duplex);
        VoiceProcessor without;
        duplex.echoCanceller = 0;
        duplex.residualEcho = 0;
        without.Configure(duplex);
        const std::size_t frame = processor.FrameSamples();
        std::size_t changedWhileResting = 0;
        std::size_t heardAt = kLength;  // the echo first reaches the microphone
        std::size_t wokeAt = kLength;
        double echoIn = 0;
        double echoLeft = 0;
        for (std::size_t start = 0; start < kLength; start += frame) {
            std::vector<std::int16_t> microphone(frame);
            std::vector<double> echo(frame);
            for (std::size_t i = 0; i < frame; ++i) {
                const std::size_t at = start + i;
                if (at >= kEchoStart && at < kEchoEnd) {
                    for (std::size_t k = 0; k < response.size() && k <= at; ++k) {
                        echo[i] += response[k] * far[at - k];
                    }
                }
                microphone[i] = static_cast<std::int16_t>(std::lround(near[at] + echo[i]));
            }
            auto reference = microphone;
            processor.Process(microphone, std::span(played.data() + start, frame));
            without.Process(reference, std::span(played.data() + start, frame));
            const bool changed = microphone != reference;
            if ((start >= kEchoStart - 2 * kSecond && start < kEchoStart) ||
                start >= kLength - 5 * kSecond) {
                changedWhileResting += changed ? 1 : 0;
            }
            if (heardAt == kLength &&
                std::inner_product(echo.begin(), echo.end(), echo.begin(), 0.0) >
                    100.0 * 100 * static_cast<double>(frame)) {
                heardAt = start;
            }
            if (start >= kEchoStart && changed && wokeAt == kLength) {
                wokeAt = start;
            }
            // The echo alone, where the near end pauses.
            const double nearEnergy =
                std::accumulate(near.begin() + static_cast<std::ptrdiff_t>(start),
                                near.begin() + static_cast<std::ptrdiff_t>(start + frame), 0.0,
                                [](double sum, double sample) { return sum + sample * sample; });
            if (start >= wokeAt + 2 * kSecond && start < kEchoEnd &&
                nearEnergy < 100.0 * 100 * static_cast<double>(frame)) {
                echoIn += std::inner_product(echo.begin(), echo.end(), echo.begin(), 0.0);
                echoLeft += Energy(microphone);
            }
        }
        EXPECT_EQ(changedWhileResting, 0u) << path.name << ": frames changed while resting";
        EXPECT_LT(static_cast<double>(wokeAt - heardAt) / kSecond, 1.5) << path.name;
        EXPECT_LT(10 * std::log10(std::max(echoLeft, 1.0) / echoIn), -path.minimumCutDb)
            << path.name;
    }
}

// The microphone's high-pass filter takes DC, hum and rumble away, and leaves a clean
// microphone's voice exactly as it is, a deep one included: 1 s of the disturbance alone (a
// pause), then 2 s of voice over it.
TEST(VoiceProcessor, TheHighPassFilterRemovesDcHumAndRumbleAndOnlyThose) {
    struct Case {
        const char* name;
        double voicePitchHz;
        double disturbanceHz;  // 0: a DC offset
        double disturbance;    // its amplitude; 0: none
        double minimumCutDb;
    };
    const Case cases[] = {
        {"clean voice", 150, 0, 0, 0},
        {"deep voice", 85, 0, 0, 0},
        // Next to the multiples of 1 kHz, where the detector's decimation folds onto DC.
        {"whistle at 1 kHz", 1001, 0, 0, 0},
        {"DC offset", 150, 0, 600, 30},
        {"50 Hz hum", 150, 50, 400, 11},
        {"60 Hz hum", 150, 60, 400, 8.5},
        {"rumble", 150, 15, 1500, 25},
    };
    for (const Case& test : cases) {
        VoiceProcessor processor;
        TSVoiceDuplexParams duplex = Duplex(false);
        duplex.highPass = 1;
        processor.Configure(duplex);
        const std::array<std::int16_t, kTickSamples> speaker{};
        std::size_t changedTicks = 0;
        double voiceIn = 0;
        double voiceOut = 0;
        std::complex<double> disturbanceIn = 0;
        std::complex<double> disturbanceOut = 0;
        for (std::size_t tick = 0; tick < 300; ++tick) {
            std::array<std::int16_t, kTickSamples> microphone{};
            std::array<double, kTickSamples> voice{};
            for (std::size_t i = 0; i < kTickSamples; ++i) {
                const double t = static_cast<double>(tick * kTickSamples + i) / kVoiceRate;
                const double phase = 2 * std::numbers::pi * test.voicePitchHz * t;
                voice[i] = tick < 100 ? 0
                                      : 1500 * std::sin(phase) + 1000 * std::sin(2 * phase) +
                                            600 * std::sin(3 * phase + 1);
                const double disturbance =
                    test.disturbance * std::cos(2 * std::numbers::pi * test.disturbanceHz * t);
                microphone[i] = static_cast<std::int16_t>(std::lround(voice[i] + disturbance));
            }
            const auto input = microphone;
            processor.Process(microphone, speaker);
            changedTicks += input != microphone ? 1u : 0u;
            if (tick < 200) {
                continue;  // the last second is judged
            }
            for (std::size_t i = 0; i < kTickSamples; ++i) {
                const double t = static_cast<double>(tick * kTickSamples + i) / kVoiceRate;
                const auto probe = std::polar(1.0, -2 * std::numbers::pi * test.disturbanceHz * t);
                disturbanceIn += (input[i] - voice[i]) * probe;
                disturbanceOut += static_cast<double>(microphone[i]) * probe;
                voiceIn += voice[i] * voice[i];
                voiceOut += static_cast<double>(microphone[i]) * microphone[i];
            }
        }
        if (test.disturbance == 0) {
            EXPECT_EQ(changedTicks, 0u) << test.name;
            continue;
        }
        EXPECT_GT(20 * std::log10(std::abs(disturbanceIn) / std::abs(disturbanceOut)),
                  test.minimumCutDb)
            << test.name;
        EXPECT_NEAR(10 * std::log10(voiceOut / voiceIn), 0, 1.5)
            << test.name << ": the voice stays";
    }
}

// Once engaged, the high-pass filter takes a constant offset away and keeps the voice band,
// the same whether it sees the signal in 10 ms ticks or in 20 ms frames.
TEST(VoiceProcessor, TheHighPassFilterRemovesAnOffsetAndKeepsTheVoice) {
    TSVoiceDuplexParams duplex{};
    duplex.highPass = 1;
    std::vector<std::int16_t> signal(kTickSamples * 150);
    for (std::size_t at = 0; at < signal.size(); ++at) {
        signal[at] = static_cast<std::int16_t>(
            8000 + 6000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(at) / 8000));
    }
    const auto inSteps = [&](std::size_t step) {
        VoiceProcessor processor;
        processor.Configure(duplex);
        auto out = signal;
        for (std::size_t at = 0; at < out.size(); at += step) {
            processor.Process(std::span(out.data() + at, step),
                              std::span(signal.data() + at, step));
        }
        return out;
    };
    const auto ticks = inSteps(kTickSamples);
    const auto frames = inSteps(2 * kTickSamples);
    const std::span<const std::int16_t> settled = std::span(ticks).last(kTickSamples * 50);
    EXPECT_TRUE(std::equal(settled.begin(), settled.end(), frames.end() - kTickSamples * 50));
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
    // At unity gain a single peak anywhere is softened, and nothing else changes (a span that
    // is not a whole number of vector blocks included).
    for (const std::size_t at : std::array<std::size_t, 6>{0, 15, 16, 47, 79, 82}) {
        for (const std::int16_t peak : std::array<std::int16_t, 2>{28672, -28672}) {
            std::array<std::int16_t, kTickSamples + 3> tick{};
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
