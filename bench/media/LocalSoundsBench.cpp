// Local sounds on the file backend:
//   - latency from a key press (PlayKeyTone) to the first sample of the tone leaving the
//     backend, with the device closed (the stream opens first) and already open (a quick
//     series of keys);
//   - the CPU time of a looping ring, per second of ringing;
//   - the time to resample the ring for a device that does not take 11025 Hz.
// Prints one line per figure.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "media/BuiltinSounds.h"
#include "media/SoundPlayer.h"
#include "platform/audio/FileAudioSystem.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace audio = dialer::platform::audio;

// The file backend, noting when a stream first hands out a sound sample.
class TimedAudio final : public audio::AudioSystem {
public:
    explicit TimedAudio(audio::FileAudioOptions options) : files_(std::move(options)) {}
    std::string_view BackendName() const override { return files_.BackendName(); }
    std::vector<audio::DeviceInfo> Devices() override { return files_.Devices(); }
    int PreferredSampleRate(const audio::StreamConfig& config) override {
        return files_.PreferredSampleRate(config);
    }
    std::unique_ptr<audio::AudioStream> OpenStream(const audio::StreamConfig& config,
                                                   audio::BlockCallback callback,
                                                   int* error) override {
        return files_.OpenStream(
            config,
            [this, callback = std::move(callback)](std::span<const std::int16_t> in,
                                                   std::span<std::int16_t> out) {
                callback(in, out);
                if (std::any_of(out.begin(), out.end(), [](std::int16_t s) { return s != 0; })) {
                    Clock::time_point expected{};
                    firstSound_.compare_exchange_strong(expected, Clock::now());
                }
            },
            error);
    }
    void Reset() { firstSound_ = Clock::time_point{}; }
    // The moment the first sample left; waits for it.
    Clock::time_point WaitForSound() {
        const auto deadline = Clock::now() + 5s;
        while (firstSound_.load() == Clock::time_point{} && Clock::now() < deadline) {
            std::this_thread::sleep_for(100us);
        }
        return firstSound_.load();
    }

private:
    audio::FileAudioSystem files_;
    std::atomic<Clock::time_point> firstSound_{};
};

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void PrintLatency(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::printf("%s: median %.2f ms, p90 %.2f ms, max %.2f ms (%zu presses)\n", name,
                samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back(),
                samples.size());
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 30;
    const int ringSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const auto out = std::filesystem::temp_directory_path() /
                     ("local-sounds-bench-" + std::to_string(getpid()) + ".wav");
    TimedAudio timed({{}, out, true});
    const int five = dialer::media::KeyToneSound('5');
    {
        dialer::media::SoundPlayer player(timed, "", {});
        std::vector<double> cold;
        std::vector<double> warm;
        for (int press = 0; press < presses; ++press) {
            // Closed: the player closes a quiet device after 400 ms.
            std::this_thread::sleep_for(600ms);
            timed.Reset();
            auto start = Clock::now();
            player.PlayKeyTone(five);
            cold.push_back(Milliseconds(timed.WaitForSound() - start));
            // Open: the next key after the tone, at a spread of moments within the blocks.
            std::this_thread::sleep_for(std::chrono::microseconds(120000 + press * 1700 % 20000));
            player.Settle(5s);
            timed.Reset();
            start = Clock::now();
            player.PlayKeyTone(five);
            warm.push_back(Milliseconds(timed.WaitForSound() - start));
        }
        PrintLatency("key press to first sample, device closed", cold);
        PrintLatency("key press to first sample, device open", warm);

        const double before = CpuSeconds();
        const auto started = Clock::now();
        player.PlayRing(dialer::media::kRingSound);
        std::this_thread::sleep_for(std::chrono::seconds(ringSeconds));
        player.StopRing();
        player.Settle(5s);
        const double cpu = CpuSeconds() - before;
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("looping ring: %.3f%% of one core (%.1f ms CPU per second of ring, %.1f s)\n",
                    100.0 * cpu / wall, 1000.0 * cpu / wall, wall);
    }
    // A device that does not take 11025 Hz: the ring is resampled once as it starts.
    const auto ring =
        dialer::media::WaveSamples(dialer::media::BuiltinSound(dialer::media::kRingSound), 11025);
    const auto started = Clock::now();
    const auto resampled = dialer::media::Resample(ring->samples, ring->rate, 48000);
    std::printf("ring resampled to 48000 Hz: %.1f ms (%zu samples)\n",
                Milliseconds(Clock::now() - started), resampled.size());
    std::filesystem::remove(out);
    return 0;
}
