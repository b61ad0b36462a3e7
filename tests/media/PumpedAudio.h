#pragma once

// An audio system whose one stream is driven block by block by the test: what the players
// put out is collected sample by sample, with no clock in between. Its devices and the
// rates it refuses are the test's to choose.

#include <mutex>
#include <set>

#include "platform/audio/AudioSystem.h"

namespace dialer::media {

class PumpedAudio final : public platform::audio::AudioSystem {
public:
    explicit PumpedAudio(std::vector<platform::audio::DeviceInfo> devices,
                         std::set<int> refusedRates = {}, int preferredRate = 48000)
        : devices_(std::move(devices)),
          refused_(std::move(refusedRates)),
          preferred_(preferredRate) {}

    std::string_view BackendName() const override { return "pumped"; }
    std::vector<platform::audio::DeviceInfo> Devices() override { return devices_; }
    int PreferredSampleRate(const platform::audio::StreamConfig&) override { return preferred_; }
    std::unique_ptr<platform::audio::AudioStream> OpenStream(
        const platform::audio::StreamConfig& config, platform::audio::BlockCallback callback,
        int* error) override;

    // Runs `blocks` blocks of the open stream (nothing without one); what they played is
    // appended to Played().
    void Pump(int blocks);
    std::vector<std::int16_t> Played() const;
    int OpenRate() const;  // 0 while no stream is open
    int BlockFrames() const;
    int Opens() const;

private:
    friend class PumpedStream;
    void Close();

    std::vector<platform::audio::DeviceInfo> devices_;
    std::set<int> refused_;
    int preferred_;
    mutable std::mutex mutex_;
    platform::audio::BlockCallback callback_;
    int rate_ = 0;
    int blockFrames_ = 0;
    int opens_ = 0;
    std::vector<std::int16_t> played_;
};

}  // namespace dialer::media
