#pragma once

// The dialer's own sounds on the chosen output device: the key tones of the dial pad, and
// the ring (incoming ring and local ringback) looped until stopped. Key tones and the ring
// are two voices of one output, so a key tone never stops a ring. Every operation returns
// at once; the device work happens on the output's thread.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "media/SoundOutput.h"

namespace dialer::media {

class SoundPlayer {
public:
    // Reports a problem by the language key of its message; may be called from any thread.
    using Alert = std::function<void(const char* languageKey)>;

    // The device is the first output device named `deviceName`; else the first output
    // device; else none.
    SoundPlayer(platform::audio::AudioSystem& audio, const std::string& deviceName, Alert alert);

    bool HasDevice() const { return device_ != -1; }
    int Device() const { return device_; }
    void SetDevice(int index) { device_ = index; }

    // Plays a key tone once. A key tone still playing is cut, and the new one plays in full.
    void PlayKeyTone(int sound);
    // Plays a sound in a loop until StopRing, from its start (a ring already playing starts
    // over). A device that cannot be found reports "IDS_NOTIFICAITON_ENGINE_WAVE_OUT".
    void PlayRing(int sound);
    void StopRing();

    // Waits until the operations so far have been carried out (tools and tests).
    bool Settle(std::chrono::milliseconds timeout) { return output_.Settle(timeout); }
    const SoundOutput& Output() const { return output_; }

private:
    std::shared_ptr<const Samples> Sound(int id) const;

    std::map<int, std::shared_ptr<const Samples>> sounds_;
    std::atomic<int> device_;
    Alert alert_;
    SoundOutput output_;  // last: its thread stops before the rest goes
};

}  // namespace dialer::media
