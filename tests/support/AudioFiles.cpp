/*
 * Produces and measures 16-bit audio for the voice tests. Tone builds a sine wave, WriteWav stores
 * samples as a mono WAV through libsndfile, and ReadWav loads a recording back. Rms, ToneShare and
 * ToneTime score a recording; ToneTime cuts it into 100 ms windows and requires both loudness and
 * tone purity in each, while Slice picks the time range to score. FreePortPair finds an even UDP
 * port whose successor is also free.
 */
#include "support/AudioFiles.h"

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/UdpSocket.h"

namespace dialer::test {

void WriteWav(const std::filesystem::path& path, std::span<const std::int16_t> samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Each sample becomes one mono frame; a path libsndfile cannot open for writing throws instead
    // of writing nothing silently.
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

std::vector<std::int16_t> ReadWav(const std::filesystem::path& path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // An unreadable file gives an empty vector and leaves *rate untouched.
        return {};
    }
    // Sized as frames times channels, so a multichannel file comes back with its channels
    // interleaved.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    if (rate != nullptr) {
        *rate = info.samplerate;
    }
    return samples;
}

std::vector<std::int16_t> Tone(double frequency, double seconds, double amplitude, int rate) {
    // The count truncates to whole samples, e.g. 0.5 s at 8000 Hz gives 4000 samples.
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

double Rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (const std::int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double ToneShare(std::span<const std::int16_t> samples, double frequency, int rate) {
    double energy = 0;
    double previous = 0;
    double beforePrevious = 0;
    // The Goertzel coefficient 2·cos(2πf/rate) drives the recurrence below, while the same loop
    // sums the total energy.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    for (const std::int16_t sample : samples) {
        energy += static_cast<double>(sample) * sample;
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Silence and an empty span both score 0 instead of dividing by zero.
    if (energy <= 0) {
        return 0;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // Scaled so that a pure tone at `frequency` scores about 1: its Goertzel power is near
    // (N·A/2)² and its energy near N·A²/2, so 2·power/(N·energy) ≈ 1.
    return 2 * power / (static_cast<double>(samples.size()) * energy);
}

double ToneTime(std::span<const std::int16_t> samples, double frequency, int rate,
                double minShare) {
    // A window is a tenth of a second, e.g. 800 samples at 8000 Hz; a trailing partial window is
    // ignored.
    const auto window = static_cast<std::size_t>(rate / 10);
    double total = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        const auto part = samples.subspan(at, window);
        // The RMS floor of 500 keeps near-silent windows from counting even when their little
        // energy lies at the tone; each passing window adds 0.1 s.
        if (Rms(part) > 500 && ToneShare(part, frequency, rate) > minShare) {
            total += 0.1;
        }
    }
    return total;
}

std::span<const std::int16_t> Slice(std::span<const std::int16_t> samples, double from, double to,
                                    int rate) {
    const auto begin =
        std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, from) * rate));
    // Seconds become sample indices clamped to the length, and end never falls below begin, so
    // `to` before `from` gives an empty span; from 1 to 2 at 8000 Hz covers samples 8000 to 15999.
    const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(from, to) * rate));
    return samples.subspan(begin, end - begin);
}

std::uint16_t FreePortPair() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto probe = platform::UdpSocket::Bind({0x7F000001, 0});
        if (!probe) {
            continue;
        }
        // The system picks an ephemeral loopback port and the low bit is cleared, e.g. 40001
        // becomes 40000, so RTP gets the even port and RTCP the next.
        const auto port = static_cast<std::uint16_t>(probe->LocalEndpoint()->port & ~1U);
        if (port < 1024 || port > 65000) {
            continue;
        }
        // The probe is closed first so the even port itself can be bound again below.
        probe.reset();
        auto rtp = platform::UdpSocket::Bind({0, port});
        auto rtcp = platform::UdpSocket::Bind({0, static_cast<std::uint16_t>(port + 1)});
        // Both test sockets close on return, so the pair is only known to have been free at that
        // moment; after 100 unsuccessful attempts the function throws.
        if (rtp && rtcp) {
            return port;
        }
    }
    throw std::runtime_error("no free port pair");
}

}  // namespace dialer::test
