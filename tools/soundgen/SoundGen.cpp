// soundgen: writes the dialer's built-in sounds as a C++ source that the program compiles
// in (the key tones of the dial pad and the ring). The speaker test file of the settings
// window comes with the skin package.
//
//   soundgen OUTPUT.cpp
//
// Every sound is a RIFF/WAVE file of 16-bit mono PCM with a fixed size: a key tone is
// 1768 bytes holding 1602 bytes of samples at 8000 Hz (the two DTMF frequencies of the
// key), the ring is 190058 bytes holding 189932 bytes of samples at 11025 Hz. The sizes
// are met with a comment chunk ("LIST"/"INFO"/"ICMT") between the format and the data.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutTag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    out.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFFU);
    Put16(out, value >> 16U);
}

// A RIFF/WAVE file of exactly `fileSize` bytes: format, comment chunk, data.
Bytes Wave(const std::vector<std::int16_t>& samples, std::uint32_t rate, const std::string& comment,
           std::size_t fileSize) {
    constexpr std::size_t kFixedHeader = 12 + 24 + 12 + 8 + 8;  // RIFF, fmt, LIST+ICMT, data
    const std::size_t dataBytes = samples.size() * 2;
    const std::size_t commentBytes = fileSize - kFixedHeader - dataBytes;
    if (fileSize < kFixedHeader + dataBytes || commentBytes % 2 != 0 ||
        commentBytes <= comment.size()) {
        std::fprintf(stderr, "soundgen: %zu samples do not fit %zu bytes\n", samples.size(),
                     fileSize);
        std::exit(1);
    }
    Bytes out;
    PutTag(out, "RIFF");
    Put32(out, static_cast<std::uint32_t>(fileSize - 8));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, rate);
    Put32(out, rate * 2);  // bytes per second
    Put16(out, 2);         // block alignment
    Put16(out, 16);        // bits per sample
    PutTag(out, "LIST");
    Put32(out, static_cast<std::uint32_t>(4 + 8 + commentBytes));
    PutTag(out, "INFO");
    PutTag(out, "ICMT");
    Put32(out, static_cast<std::uint32_t>(commentBytes));
    for (std::size_t i = 0; i < commentBytes; ++i) {
        out.push_back(i < comment.size() ? static_cast<std::uint8_t>(comment[i]) : 0);
    }
    PutTag(out, "data");
    Put32(out, static_cast<std::uint32_t>(dataBytes));
    for (const std::int16_t sample : samples) {
        Put16(out, static_cast<std::uint16_t>(sample));
    }
    return out;
}

std::int16_t Clip(double value) {
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
}

// The dual tone of a key: both frequencies at equal level, with 4 ms ramps so that a tone
// cut short or ending does not click.
std::vector<std::int16_t> KeyTone(double low, double high) {
    constexpr int kRate = 8000;
    constexpr std::size_t kSamples = 801;
    constexpr double kRamp = 0.004 * kRate;
    std::vector<std::int16_t> samples(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double edge = std::min(static_cast<double>(i), static_cast<double>(kSamples - 1 - i));
        const double envelope = std::min(1.0, edge / kRamp);
        samples[i] = Clip(
            envelope * 0.3 *
            (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t)));
    }
    return samples;
}

// The ring: four phrases of a soft three-note chime (G5, E5, C6, then the same again),
// each note a struck bell of a few partials that dies away, followed by a rest.
std::vector<std::int16_t> Ring() {
    constexpr int kRate = 11025;
    constexpr std::size_t kSamples = 94966;
    constexpr std::size_t kPhrase = kSamples / 4;
    struct Note {
        double start;
        double frequency;
    };
    constexpr Note kNotes[] = {{0.00, 783.99}, {0.16, 659.26}, {0.32, 1046.50},
                               {0.62, 783.99}, {0.78, 659.26}, {0.94, 1046.50}};
    std::vector<double> mix(kSamples, 0.0);
    for (std::size_t phrase = 0; phrase < 4; ++phrase) {
        for (const Note& note : kNotes) {
            const auto begin = phrase * kPhrase + static_cast<std::size_t>(note.start * kRate);
            for (std::size_t i = begin; i < kSamples && i < begin + kRate; ++i) {
                const double t = static_cast<double>(i - begin) / kRate;
                const double attack = std::min(1.0, t / 0.005);
                const double w = 2 * std::numbers::pi * note.frequency * t;
                mix[i] += attack * (std::exp(-t / 0.22) * std::sin(w) +
                                    0.35 * std::exp(-t / 0.12) * std::sin(2 * w) +
                                    0.12 * std::exp(-t / 0.06) * std::sin(3 * w));
            }
        }
    }
    const double peak = *std::max_element(
        mix.begin(), mix.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    std::vector<std::int16_t> samples(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        samples[i] = Clip(0.6 * mix[i] / std::abs(peak));
    }
    return samples;
}

void WriteArray(std::FILE* out, int id, const Bytes& bytes) {
    std::fprintf(out, "constexpr std::uint8_t kSound%d[] = {", id);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    }
    std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUTPUT.cpp\n");
        return 2;
    }
    struct Key {
        int id;
        char key;
        double low;
        double high;
    };
    // The DTMF table: rows 697, 770, 852, 941 Hz; columns 1209, 1336, 1477 Hz.
    constexpr Key kKeys[] = {{143, '1', 697, 1209}, {144, '2', 697, 1336}, {145, '3', 697, 1477},
                             {146, '4', 770, 1209}, {147, '5', 770, 1336}, {148, '6', 770, 1477},
                             {149, '7', 852, 1209}, {150, '8', 852, 1336}, {151, '9', 852, 1477},
                             {152, '*', 941, 1209}, {155, '0', 941, 1336}, {167, '#', 941, 1477}};
    constexpr int kRingId = 195;

    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated by tools/soundgen: the built-in sounds. Do not edit.\n\n"
                 "#include \"media/BuiltinSounds.h\"\n\nnamespace dialer::media {\n"
                 "namespace {\n\n");
    for (const Key& key : kKeys) {
        const std::string comment = std::string("Key tone ") + key.key + ": " +
                                    std::to_string(static_cast<int>(key.low)) + " Hz and " +
                                    std::to_string(static_cast<int>(key.high)) + " Hz";
        WriteArray(out, key.id, Wave(KeyTone(key.low, key.high), 8000, comment, 1768));
    }
    WriteArray(out, kRingId, Wave(Ring(), 11025, "Ring", 190058));
    std::fprintf(out,
                 "\n}  // namespace\n\nstd::span<const std::uint8_t> BuiltinSound(int id) {\n"
                 "    switch (id) {\n");
    for (const Key& key : kKeys) {
        std::fprintf(out, "        case %d:\n            return kSound%d;\n", key.id, key.id);
    }
    std::fprintf(out, "        case %d:\n            return kSound%d;\n", kRingId, kRingId);
    std::fprintf(out,
                 "        default:\n            return {};\n    }\n}\n\n"
                 "}  // namespace dialer::media\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
