/*
 * Checks the built-in codecs by sending tones through their encoders and decoders in 60 ms
 * packets, judging the result with a Goertzel energy share or a signal-to-noise ratio. The G.711
 * tables and encoders are checked over every sample and code, and the block loops are compared
 * with the plain ones. The decoder's loss concealment is tested for fade-out, pitch continuation
 * and clicks. G.723 is tested for frame splitting by kind and for dropping out when libavcodec
 * cannot be loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "AvCodecLibrary.h"
#include "Codec.h"
#include "CodecTypes.h"
#include "G711Blocks.h"
#include "support/TempFolder.h"

namespace dialer::mediaengine {
namespace {

// The cast truncates toward zero, so amplitude must stay below 32768 to fit. At 1000 Hz and the 8
// kHz rate that 480-sample 60 ms packets imply, one cycle spans 8 samples.
std::vector<std::int16_t> Sine(double frequency, std::size_t count, double amplitude) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] =
            static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                                           static_cast<double>(i) / kVoiceRate));
    }
    return samples;
}

// Only reference.size() samples are compared, so decoded must be at least that long. The noise
// floor of 1 keeps identical signals finite: a signal energy of 1e6 with no error gives 60 dB.
double SignalToNoiseDb(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> decoded) {
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double error = static_cast<double>(reference[i]) - decoded[i];
        noise += error * error;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// The energy share at `frequency` (Goertzel), 0..1.
double Share(std::span<const std::int16_t> samples, double frequency) {
    // The coefficient is 2cos(w) for the probed frequency.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kVoiceRate);
    double previous = 0;
    double beforePrevious = 0;
    double energy = 0;
    for (const std::int16_t sample : samples) {
        energy += static_cast<double>(sample) * sample;
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // This is the squared magnitude of the probed bin. For a sine of amplitude A over N samples it
    // is about (AN/2)², while energy is NA²/2, so 2·power/(N·energy) comes to 1.
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // Silent or empty input has no energy and yields 0 instead of dividing by zero.
    return energy > 0 ? 2 * power / (static_cast<double>(samples.size()) * energy) : 0;
}

// Returns a reference into codecs, so the vector must outlive its use; an unknown name throws
// runtime_error.
const CodecType& Builtin(const std::vector<std::unique_ptr<CodecType>>& codecs,
                         const std::string& name) {
    for (const auto& codec : codecs) {
        if (codec->Description().name == name) {
            return *codec;
        }
    }
    throw std::runtime_error("no codec " + name);
}

// Encodes a tone in 60 ms packets, splits each payload into frames as the receive path
// does, decodes them, and returns the decoded signal.
std::vector<std::int16_t> RoundTrip(const CodecType& codec, std::span<const std::int16_t> input,
                                    std::size_t* payloadBytes = nullptr) {
    auto encoder = codec.MakeEncoder();
    auto decoder = codec.MakeDecoder();
    EXPECT_TRUE(encoder && decoder);
    std::vector<std::int16_t> output;
    // 480 samples are 60 ms at 8 kHz.
    constexpr std::size_t kPacket = 480;
    // A trailing partial packet is dropped: 4000 input samples give 8 packets, or 3840 output
    // samples.
    for (std::size_t at = 0; at + kPacket <= input.size(); at += kPacket) {
        std::vector<std::uint8_t> payload;
        EXPECT_TRUE(encoder->Encode(input.subspan(at, kPacket), payload));
        // Only the last packet's size is kept.
        if (payloadBytes != nullptr) {
            *payloadBytes = payload.size();
        }
        std::span<const std::uint8_t> rest = payload;
        while (!rest.empty()) {
            // NextFrame reads the leading frame of rest and reports its byte and sample counts, so
            // one payload is consumed frame by frame.
            const auto frame = decoder->NextFrame(rest);
            EXPECT_TRUE(frame.has_value());
            // Without the break, an unparseable remainder would loop forever.
            if (!frame) {
                break;
            }
            std::vector<std::int16_t> samples(frame->samples);
            decoder->Decode(rest.first(frame->bytes), samples);
            output.insert(output.end(), samples.begin(), samples.end());
            rest = rest.subspan(frame->bytes);
        }
    }
    return output;
}

// bytesPer60Ms is the payload size of one 480-sample packet. For example, G.723 at 24 bytes per
// 240-sample frame gives 48, and G.729 at 60 bytes gives 8 kbit/s.
struct CodecCase {
    const char* name;
    int payloadType;
    std::size_t bytesPer60Ms;
};

class BuiltinCodec : public testing::TestWithParam<CodecCase> {};

TEST_P(BuiltinCodec, CarriesAToneThroughPacketsOfSixtyMilliseconds) {
    const auto codecs = BuiltinCodecs();
    const CodecType& codec = Builtin(codecs, GetParam().name);
    EXPECT_EQ(codec.Description().payloadType, GetParam().payloadType);
    EXPECT_TRUE(codec.Description().AcceptsPacket(480));

    // 7680 samples are exactly 16 packets, so the output should match the input length.
    const auto input = Sine(1000, 7680, 8000);
    std::size_t payloadBytes = 0;
    const auto output = RoundTrip(codec, input, &payloadBytes);
    EXPECT_EQ(payloadBytes, GetParam().bytesPer60Ms);
    ASSERT_EQ(output.size(), input.size());
    // After the coders have settled the tone dominates the decoded signal.
    const std::span<const std::int16_t> settled(output.data() + 2000, 4000);
    EXPECT_GT(Share(settled, 1000), 0.9) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(All, BuiltinCodec,
                         testing::Values(CodecCase{"G.711 uLaw", 0, 480}, CodecCase{"ALaw", 8, 480},
                                         CodecCase{"G.729", 18, 60}, CodecCase{"G.723", 4, 48}),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             // Strips everything but letters and digits so gtest accepts the name:
                             // "G.711 uLaw" becomes "G711uLaw".
                             std::erase_if(name, [](char c) {
                                 return !std::isalnum(static_cast<unsigned char>(c));
                             });
                             return name;
                         });

TEST(G711, KeepsTheSignalWithinItsQuantisationAndMapsKnownCodes) {
    const auto codecs = BuiltinCodecs();
    // 4000 samples leave 3840 after whole packets, so only that much of the input is compared.
    const auto input = Sine(440, 4000, 12000);
    for (const char* name : {"G.711 uLaw", "ALaw"}) {
        const auto output = RoundTrip(Builtin(codecs, name), input);
        ASSERT_EQ(output.size(), 3840u);
        EXPECT_GT(SignalToNoiseDb(std::span(input).first(output.size()), output), 30) << name;
    }
    // Zero encodes as 0xFF in mu-law and as 0xD5 in A-law.
    EXPECT_EQ(LinearToUlaw(0), 0xFF);
    EXPECT_EQ(LinearToAlaw(0), 0xD5);
    EXPECT_EQ(UlawToLinear(0xFF), 0);
    EXPECT_EQ(LinearToUlaw(32767), 0x80);
    EXPECT_EQ(LinearToUlaw(-32768), 0x00);
    EXPECT_EQ(AlawToLinear(LinearToAlaw(-32768)), -32256);
    // 0x7F is the one mu-law code expected to come back as 0xFF, the code the encoder gives for
    // zero; every A-law code returns unchanged.
    for (int code = 0; code < 256; ++code) {  // every code survives decode and encode
        EXPECT_EQ(LinearToUlaw(UlawToLinear(static_cast<std::uint8_t>(code))),
                  code == 0x7F ? 0xFF : code);
        EXPECT_EQ(LinearToAlaw(AlawToLinear(static_cast<std::uint8_t>(code))), code);
    }
}

// The encoders pick, for every sample, the level that decodes nearest to it: a cut to the
// law's 13 or 14 bits before coding moves the decisions off the midpoints and adds noise.
TEST(G711, CodesEverySampleAsItsNearestLevel) {
    const auto codecs = BuiltinCodecs();
    std::vector<std::int16_t> everySample;
    // Every 16-bit sample, 65536 in all.
    for (int sample = -32768; sample <= 32767; ++sample) {
        everySample.push_back(static_cast<std::int16_t>(sample));
    }
    for (const bool ulaw : {true, false}) {
        const auto toLinear = ulaw ? UlawToLinear : AlawToLinear;
        std::vector<int> levels;
        // The sorted decode table lists every level the law can produce.
        for (int code = 0; code < 256; ++code) {
            levels.push_back(toLinear(static_cast<std::uint8_t>(code)));
        }
        std::sort(levels.begin(), levels.end());
        std::vector<std::uint8_t> payload;
        ASSERT_TRUE(Builtin(codecs, ulaw ? "G.711 uLaw" : "ALaw")
                        .MakeEncoder()
                        ->Encode(everySample, payload));
        ASSERT_EQ(payload.size(), everySample.size());
        int wrong = 0;
        for (std::size_t i = 0; i < everySample.size(); ++i) {
            const int sample = everySample[i];
            // lower_bound finds the first level at or above the sample; past the top, the highest
            // level is used instead.
            const auto above = std::lower_bound(levels.begin(), levels.end(), sample);
            int nearest = std::abs((above == levels.end() ? levels.back() : *above) - sample);
            // The level below is considered too, giving the smallest distance to any level.
            if (above != levels.begin()) {
                nearest = std::min(nearest, sample - *std::prev(above));
            }
            // Matching the distance rather than the code lets a tie between two levels go either
            // way.
            const bool fromTable = std::abs(toLinear(payload[i]) - sample) == nearest;
            const std::uint8_t direct =
                ulaw ? LinearToUlaw(everySample[i]) : LinearToAlaw(everySample[i]);
            // A sample counts as wrong if either the codec encoder or the direct function misses a
            // nearest level.
            wrong += fromTable && std::abs(toLinear(direct) - sample) == nearest ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << (ulaw ? "mu-law" : "A-law");
    }
}

// The vector loops (where the processor has them) give what the plain ones give, for every
// sample and code, at any length and alignment: blocks of sixteen and the rest after them.
TEST(G711, BlockLoopsAgreeWithThePlainOnesAtAnyLengthAndAlignment) {
    std::vector<std::int16_t> everySample;
    for (int sample = -32768; sample <= 32767; ++sample) {
        everySample.push_back(static_cast<std::int16_t>(sample));
    }
    std::vector<std::uint8_t> everyCode;
    for (int round = 0; round < 3; ++round) {
        for (int code = 0; code < 256; ++code) {
            // Since 7 is odd, code*7+round taken mod 256 visits all 256 codes in each round, in
            // shuffled order, giving 768 codes.
            everyCode.push_back(static_cast<std::uint8_t>(code * 7 + round));
        }
    }
    int wrong = 0;
    for (const G711Law law : {G711Law::kUlaw, G711Law::kAlaw}) {
        // Offsets 1 and 5 start the spans off their natural alignment.
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            // The lengths are empty, one short of a block of sixteen, exactly one block, two
            // blocks plus one, and the whole rest of the buffer.
            for (const std::size_t length : {std::size_t{0}, std::size_t{15}, std::size_t{16},
                                             std::size_t{33}, everyCode.size() - offset}) {
                const auto codes = std::span(everyCode).subspan(offset, length);
                std::vector<std::int16_t> fast(length);
                std::vector<std::int16_t> plain(length);
                DecodeG711(law, codes, fast);
                // kPlain forces the plain loop, while the default call may take a vector loop.
                DecodeG711(law, codes, plain, BlockPath::kPlain);
                wrong += fast == plain ? 0 : 1;
            }
            const auto samples = std::span(everySample).subspan(offset);
            std::vector<std::uint8_t> fast(samples.size());
            std::vector<std::uint8_t> plain(samples.size());
            EncodeG711(law, samples, fast);
            EncodeG711(law, samples, plain, BlockPath::kPlain);
            wrong += fast == plain ? 0 : 1;
            // A stride of 4099 spot-checks the plain loop against the single-sample functions
            // across the whole range.
            for (std::size_t i = 0; i < samples.size(); i += 4099) {
                const std::uint8_t direct =
                    law == G711Law::kUlaw ? LinearToUlaw(samples[i]) : LinearToAlaw(samples[i]);
                wrong += plain[i] == direct ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Decoder, ConcealmentFadesTheLastFrameOutAndThenFallsSilent) {
    const auto codecs = BuiltinCodecs();
    auto decoder = Builtin(codecs, "G.711 uLaw").MakeDecoder();
    // One frame of 80 samples, 10 ms.
    std::vector<std::uint8_t> frame(80);
    const auto tone = Sine(1000, 80, 8000);
    for (std::size_t i = 0; i < 80; ++i) {
        frame[i] = LinearToUlaw(tone[i]);
    }
    std::vector<std::int16_t> decoded(80);
    decoder->Decode(frame, decoded);
    // The large start lets the first lost frame pass the no-rise check.
    double previousPeak = 1e9;
    for (int lost = 0; lost < 14; ++lost) {
        std::vector<std::int16_t> concealed(80);
        decoder->Conceal(concealed);
        double peak = 0;
        for (const std::int16_t sample : concealed) {
            peak = std::max(peak, std::abs(static_cast<double>(sample)));
        }
        // For the first 12 lost frames, 120 ms, output must be nonzero and no louder than before;
        // the +1 allows an equal peak.
        if (lost < 12) {
            EXPECT_GT(peak, 0) << lost;
            EXPECT_LT(peak, previousPeak + 1) << lost;
        } else {
            EXPECT_EQ(peak, 0) << "silent after 120 ms";
        }
        previousPeak = peak;
    }
}

// A lost frame of voiced speech is bridged by its own pitch period, not by a repeated
// 10 ms frame (which buzzes at 100 Hz), and the stream takes over again without a step.
TEST(Decoder, ConcealmentContinuesThePitchAndHandsBackSmoothly) {
    const auto codecs = BuiltinCodecs();
    auto decoder = Builtin(codecs, "G.711 uLaw").MakeDecoder();
    // A voice at 160 Hz: a period of 50 samples, with two harmonics.
    std::vector<std::int16_t> voice(800);
    for (std::size_t i = 0; i < voice.size(); ++i) {
        const double phase = 2 * std::numbers::pi * static_cast<double>(i) / 50;
        voice[i] = static_cast<std::int16_t>(6000 * std::sin(phase) + 3000 * std::sin(2 * phase) +
                                             1500 * std::sin(3 * phase + 1));
    }
    std::vector<std::int16_t> out(80);
    // Encodes the 80 voice samples starting at `at` into one mu-law frame.
    const auto frameAt = [&](std::size_t at) {
        std::vector<std::uint8_t> frame(80);
        for (std::size_t i = 0; i < 80; ++i) {
            frame[i] = LinearToUlaw(voice[at + i]);
        }
        return frame;
    };
    // Feeds samples 0..399 as five good frames.
    for (std::size_t at = 0; at < 400; at += 80) {
        decoder->Decode(frameAt(at), out);
    }
    // Taken before Conceal overwrites out.
    const std::int16_t lastGood = out.back();
    decoder->Conceal(out);  // samples 400..479 are lost
    const std::span<const std::int16_t> truth(voice.data() + 400, 80);
    // The concealment is judged against the samples actually lost, not just for being nonsilent.
    EXPECT_GT(SignalToNoiseDb(truth, out), 20) << "the concealment follows the voice";
    EXPECT_LT(std::abs(out.front() - lastGood), 2500) << "no step into the concealment";
    const std::int16_t lastConcealed = out.back();
    // The frame after the lost one, samples 480..559.
    decoder->Decode(frameAt(480), out);
    EXPECT_LT(std::abs(out.front() - lastConcealed), 2500) << "no step back into the stream";
}

// Real voices glide: the repeated period never quite meets its own start, nor the last good
// sample. A click shows in the second difference of the samples (which a voice keeps
// small, its energy lying low in the band) as a spike far above the voice's own.
TEST(Decoder, ConcealmentOfAGlidingVoiceHasNoClicks) {
    const auto codecs = BuiltinCodecs();
    auto decoder = Builtin(codecs, "G.711 uLaw").MakeDecoder();
    // A voice gliding from 120 Hz to 180 Hz over 100 ms, with two harmonics.
    std::vector<std::int16_t> voice(800);
    double phase = 0;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        // The phase is accumulated, so the frequency glides from 120 Hz towards 180 Hz without a
        // phase jump.
        phase += 2 * std::numbers::pi * (120 + 60 * static_cast<double>(i) / 800) / 8000;
        voice[i] = static_cast<std::int16_t>(6000 * std::sin(phase) + 3000 * std::sin(2 * phase) +
                                             1500 * std::sin(3 * phase + 1));
    }
    const auto bend = [](std::span<const std::int16_t> samples, std::size_t i) {
        // The second difference needs i of at least 2.
        return std::abs(samples[i] - 2 * samples[i - 1] + samples[i - 2]);
    };
    int voiceBend = 0;
    for (std::size_t i = 2; i < voice.size(); ++i) {
        voiceBend = std::max(voiceBend, bend(voice, i));
    }
    std::vector<std::int16_t> out(80);
    for (std::size_t at = 0; at < 400; at += 80) {
        std::vector<std::uint8_t> frame(80);
        for (std::size_t i = 0; i < 80; ++i) {
            frame[i] = LinearToUlaw(voice[at + i]);
        }
        decoder->Decode(frame, out);
    }
    // The last two good samples, then 60 ms lost.
    std::vector<std::int16_t> concealed{out[78], out[79]};
    // Six concealed frames of 80 samples are 480 samples, or 60 ms.
    for (int lost = 0; lost < 6; ++lost) {
        decoder->Conceal(out);
        concealed.insert(concealed.end(), out.begin(), out.end());
    }
    for (std::size_t i = 2; i < concealed.size(); ++i) {
        // The threshold is twice the largest bend in the clean voice.
        EXPECT_LT(bend(concealed, i), 2 * voiceBend) << "at " << i;
    }
}

TEST(G723, SplitsPayloadsByTheKindOfEachFrame) {
    const auto codecs = BuiltinCodecs();
    auto decoder = Builtin(codecs, "G.723").MakeDecoder();
    // The first byte's value sets each frame's length; every kind carries 240 samples.
    const std::vector<std::uint8_t> kinds = {0x00, 0x01, 0x02, 0x03};
    const std::vector<std::size_t> lengths = {24, 20, 4, 1};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // 30 bytes are enough for the longest kind, so only the first byte decides.
        std::vector<std::uint8_t> payload(30, 0);
        payload[0] = kinds[i];
        const auto frame = decoder->NextFrame(payload);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bytes, lengths[i]);
        EXPECT_EQ(frame->samples, 240u);
    }
    // Ten bytes of kind 0 fall short of its 24, so no frame is returned.
    EXPECT_FALSE(decoder->NextFrame(std::vector<std::uint8_t>(10, 0))) << "a cut 6.3 kbit/s frame";
}

// Without a usable libavcodec, G.723.1 drops out of the list with the reason, and never
// hands out a coder.
TEST(G723, IsLeftOutWithAClearErrorWhenLibavcodecCannotBeOpened) {
    test::TempFolder folder;
    const auto broken = folder / "libavcodec.so";
    // The file exists but cannot load, unlike the missing one.
    std::ofstream(broken) << "not a shared object";
    const auto missing = folder / "missing.so";

    AvCodecLibrary absent(missing, missing);
    const auto absentType = MakeG723Type(absent);
    // A missing file makes the type unavailable before any load is tried, and the error names the
    // path.
    EXPECT_FALSE(absentType->Available()) << "a missing file is known without opening it";
    EXPECT_FALSE(absentType->Prepare());
    EXPECT_NE(absent.Error().find("missing.so"), std::string::npos) << absent.Error();

    AvCodecLibrary damaged(broken, broken);
    const auto damagedType = MakeG723Type(damaged);
    // The damaged file stays listed until MakeEncoder's load attempt fails; after that the type
    // reports unavailable and the library holds an error.
    EXPECT_TRUE(damagedType->Available()) << "listed until a load fails";
    EXPECT_EQ(damagedType->MakeEncoder(), nullptr);
    EXPECT_EQ(damagedType->MakeDecoder(), nullptr);
    EXPECT_FALSE(damagedType->Available());
    EXPECT_FALSE(damaged.Error().empty());
}

}  // namespace
}  // namespace dialer::mediaengine
