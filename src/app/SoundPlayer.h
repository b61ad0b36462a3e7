#pragma once

// The dialer's own sounds: key tones, the built-in ring and the local ringback.

namespace dialer::app {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual bool HasDevice() const = 0;
    virtual void SetDevice(int index) = 0;
    virtual void PlayKeyTone(int sound) = 0;
    // Plays a sound in a loop until StopRing.
    virtual void PlayRing(int sound) = 0;
    // The same on another output device (the ring of an incoming call on the ring device).
    virtual void PlayRingOn(int sound, int /*device*/) { PlayRing(sound); }
    virtual void StopRing() = 0;
};

}  // namespace dialer::app
