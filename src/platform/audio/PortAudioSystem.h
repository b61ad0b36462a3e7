#pragma once

// The machine's sound devices through PortAudio. The device list is PortAudio's, in its
// order; a stream is a full-duplex (or output-only, or input-only) mono 16-bit stream.

#include "platform/audio/AudioSystem.h"

namespace dialer::platform::audio {

class PortAudioSystem final : public AudioSystem {
public:
    PortAudioSystem();
    ~PortAudioSystem() override;
    PortAudioSystem(const PortAudioSystem&) = delete;
    PortAudioSystem& operator=(const PortAudioSystem&) = delete;

    bool Initialised() const { return initialised_; }
    std::string_view BackendName() const override;
    std::vector<DeviceInfo> Devices() override;
    // Ends and starts PortAudio to list the devices as they are now; only while no stream
    // of the process is open (false otherwise: the list stays as it was).
    bool Rescan() override;
    int PreferredSampleRate(const StreamConfig& config) override;
    std::unique_ptr<AudioStream> OpenStream(const StreamConfig& config, BlockCallback callback,
                                            int* error) override;

private:
    int PreferredRate(const StreamConfig& config);  // with the library's lock held

    bool initialised_ = false;
};

}  // namespace dialer::platform::audio
