#pragma once

// Sound for the voice tests: WAV files written and read with libsndfile, tone measures,
// and free UDP port pairs on the loopback address.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace dialer::test {

// 16-bit mono WAV.
void WriteWav(const std::filesystem::path& path, std::span<const std::int16_t> samples, int rate);
std::vector<std::int16_t> ReadWav(const std::filesystem::path& path, int* rate = nullptr);

// A sine of `frequency` Hz at `amplitude` for `seconds`.
std::vector<std::int16_t> Tone(double frequency, double seconds, double amplitude, int rate);

double Rms(std::span<const std::int16_t> samples);
// The share (0..1) of the samples' energy at `frequency` (Goertzel).
double ToneShare(std::span<const std::int16_t> samples, double frequency, int rate);
// Total time (seconds) of the 100 ms windows in which the tone carries at least
// `minShare` of a clearly audible signal; a window lost to a stalled machine costs only
// itself.
double ToneTime(std::span<const std::int16_t> samples, double frequency, int rate,
                double minShare = 0.7);
// Samples [from, to) seconds of a recording (clamped to its length).
std::span<const std::int16_t> Slice(std::span<const std::int16_t> samples, double from, double to,
                                    int rate);

// An even port whose pair (port, port + 1) was free on 127.0.0.1 a moment ago.
std::uint16_t FreePortPair();

}  // namespace dialer::test
