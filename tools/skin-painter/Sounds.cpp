/*
 * Synthesises the ring tones and the speaker test as mono 16-bit samples and writes them as PCM
 * WAV files. Each sound is summed into a buffer of doubles by AddNote, which grows the buffer as
 * notes need. The buffer is then padded with silence to a fixed length and converted by ToSamples.
 * WriteWav writes a 44-byte header and then the samples, all little-endian.
 */
#include "Sounds.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace skinpainter {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Adds a tone of the given partials with a soft attack and an exponential decay.
void AddNote(std::vector<double>& out, double start, double length, double frequency, double level,
             double decay, std::initializer_list<double> partials = {1.0}) {
    // Overlapping notes add together, so their levels must stay low enough for the sum to fit in
    // -1 to 1. The two Classic tones at 0.25 each peak at 0.5.
    const auto first = static_cast<std::size_t>(start * kSoundRate);
    const auto count = static_cast<std::size_t>(length * kSoundRate);
    if (out.size() < first + count) {
        out.resize(first + count, 0.0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSoundRate;
        // The attack ramps over the first 8 ms and the release over the last 20 ms, to avoid
        // clicks. At t = 4 ms the attack is 0.5.
        const double attack = std::min(1.0, t / 0.008);
        const double release = std::min(1.0, (length - t) / 0.02);
        double value = 0;
        int harmonic = 1;
        for (const double weight : partials) {
            // Weights apply to harmonics 1, 2, 3 and so on in order. Thus {1.0, 0.0, 0.2} gives
            // the fundamental plus a weak third harmonic.
            value += weight * std::sin(kTwoPi * frequency * harmonic * t);
            ++harmonic;
        }
        out[first + i] += level * attack * release * std::exp(-decay * t) * value;
    }
}

std::vector<short> ToSamples(const std::vector<double>& signal) {
    std::vector<short> samples(signal.size());
    std::transform(signal.begin(), signal.end(), samples.begin(), [](double value) {
        // Values are clamped to -1 to 1 and then scaled by 32000, which stays inside the range of
        // a short.
        return static_cast<short>(std::clamp(value, -1.0, 1.0) * 32000.0);
    });
    return samples;
}

}  // namespace

std::vector<SoundFile> RingTones() {
    std::vector<SoundFile> tones;
    {  // Classic: two close tones warbling, two bursts, then silence.
        std::vector<double> signal;
        for (const double burst : {0.0, 0.6}) {
            AddNote(signal, burst, 0.4, 440, 0.25, 0.0);
            AddNote(signal, burst, 0.4, 480, 0.25, 0.0);
        }
        // The bursts end at 1.0 s, so this only pads silence up to 3 s.
        signal.resize(static_cast<std::size_t>(3.0 * kSoundRate), 0.0);
        tones.push_back({"Classic.wav", ToSamples(signal)});
    }
    {  // Chime: a rising major arpeggio on a bell-like tone, twice.
        std::vector<double> signal;
        const double notes[] = {659.25, 830.61, 987.77, 1318.51};
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n < 4; ++n) {
                // The last note starts at 1.4 + 0.48 = 1.88 s and ends at 2.78 s, before the
                // padding at 3.2 s.
                AddNote(signal, round * 1.4 + n * 0.16, 0.9, notes[n], 0.22, 4.0,
                        {1.0, 0.35, 0.12});
            }
        }
        signal.resize(static_cast<std::size_t>(3.2 * kSoundRate), 0.0);
        tones.push_back({"Chime.wav", ToSamples(signal)});
    }
    {  // Pulse: quick soft marimba-like pairs.
        std::vector<double> signal;
        for (int pair = 0; pair < 3; ++pair) {
            AddNote(signal, pair * 0.5, 0.25, 784, 0.4, 12.0, {1.0, 0.0, 0.2});
            AddNote(signal, pair * 0.5 + 0.14, 0.25, 1046.5, 0.4, 12.0, {1.0, 0.0, 0.2});
        }
        signal.resize(static_cast<std::size_t>(2.5 * kSoundRate), 0.0);
        tones.push_back({"Pulse.wav", ToSamples(signal)});
    }
    return tones;
}

SoundFile SpeakerTest() {
    std::vector<double> signal;
    const double chord[] = {523.25, 659.25, 783.99};
    for (int n = 0; n < 3; ++n) {
        // The notes start at 0, 0.25 and 0.5 s with lengths of 1.2, 0.95 and 0.7 s, so all three
        // end together at 1.2 s.
        AddNote(signal, n * 0.25, 1.2 - n * 0.25, chord[n], 0.2, 1.5, {1.0, 0.3});
    }
    // A gentle sweep from 300 Hz to 3 kHz over two seconds.
    const auto start = signal.size();
    // The sweep begins at the current buffer end, right after the chord.
    const auto count = static_cast<std::size_t>(2.0 * kSoundRate);
    signal.resize(start + count, 0.0);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(count);
        // The frequency is 300 times 10 to the power t, going from 300 Hz to 3 kHz. Accumulating
        // the phase keeps the wave continuous as the frequency changes.
        phase += kTwoPi * (300.0 * std::pow(10.0, t)) / kSoundRate;
        // The fades cover the first and last 5 percent (t * 20 reaches 1 at t = 0.05), which is
        // 0.1 s each.
        signal[start + i] = 0.3 * std::sin(phase) * std::min({1.0, t * 20, (1 - t) * 20});
    }
    return {"sptest.wav", ToSamples(signal)};
}

bool WriteWav(const QString& path, const std::vector<short>& samples) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Each sample takes two bytes.
    const auto dataBytes = static_cast<quint32>(samples.size() * 2);
    QByteArray header;
    const auto u32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto u16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&le), 2);
    };
    header.append("RIFF");
    // The RIFF size counts the file minus its first 8 bytes: the 36 remaining header bytes plus
    // the data.
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kSoundRate);
    // The byte rate is the sample rate times 2 for mono 16-bit. The next two fields are a block
    // align of 2 and a sample size of 16 bits.
    u32(kSoundRate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(dataBytes);
    file.write(header);
    for (const short sample : samples) {
        const auto le = qToLittleEndian(static_cast<quint16>(sample));
        file.write(reinterpret_cast<const char*>(&le), 2);
    }
    // Any failed write leaves an error set, so the function then returns false.
    return file.error() == QFileDevice::NoError;
}

}  // namespace skinpainter
