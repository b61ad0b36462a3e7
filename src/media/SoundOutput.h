#pragma once

// Sounds on one output device: a few voices mixed into one stream. The stream is opened
// when a voice starts and closed once every voice has been quiet for a moment; opening,
// closing, decoding and resampling happen on the output's own thread, so callers never
// wait for the device. A device that does not take a sound's rate gets the sound resampled
// to a rate it takes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/BuiltinSounds.h"
#include "media/JobThread.h"
#include "platform/audio/AudioSystem.h"

namespace dialer::media {

enum class SoundFailure {
    NoDevice,    // the device is not in the device list, or cannot play
    OpenFailed,  // the device refused every rate tried
    NoSound,     // the sound could not be read
};

struct SoundRequest {
    int device = 0;
    // Gives the sound; called on the output's thread (may read a file).
    std::function<std::shared_ptr<const Samples>()> sound;
    bool loop = false;                         // plays until Stop
    std::function<void()> done;                // a sound that does not loop has ended
    std::function<void(SoundFailure)> failed;  // nothing will play
};

class SoundOutput {
public:
    // A device is opened at the rate of the sound that starts it, else at one it takes;
    // blocks of 10 ms, so that a sound starts within 10 ms on an open device.
    SoundOutput(platform::audio::AudioSystem& audio, std::size_t voices);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Plays a sound on `voice` from its start, cutting what the voice played before. The
    // callbacks of the request run on the output's thread.
    void Play(std::size_t voice, SoundRequest request);
    void Stop(std::size_t voice);
    // Waits until the requests made so far have been carried out; false on time-out.
    bool Settle(std::chrono::milliseconds timeout);
    // The rate of the open stream; 0 while none is open.
    int StreamRate() const;

private:
    struct Voice {
        std::shared_ptr<const std::vector<std::int16_t>> samples;  // at the stream's rate
        std::size_t position = 0;
        bool loop = false;
        bool active = false;
        std::function<void()> done;
    };
    // The last conversion of a sound, reused when the same sound plays again.
    struct Converted {
        std::shared_ptr<const Samples> source;
        int rate = 0;
        std::shared_ptr<const std::vector<std::int16_t>> samples;
    };

    void Start(std::size_t voice, const SoundRequest& request);
    bool OpenStream(int device, int rate);
    void CloseStream();
    void Mix(std::span<std::int16_t> output);
    void ReapEnded();
    void CloseIfQuiet();
    std::shared_ptr<const std::vector<std::int16_t>> AtStreamRate(
        std::size_t voice, const std::shared_ptr<const Samples>& sound);

    platform::audio::AudioSystem& audio_;
    // Voices, shared with the stream's callback.
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    int streamRate_ = 0;
    bool reapPosted_ = false;
    // Owned by the output's thread.
    std::unique_ptr<platform::audio::AudioStream> stream_;
    int streamDevice_ = -1;
    std::vector<Converted> converted_;
    JobThread thread_;  // last: stops before the members its jobs use
};

// `samples` at `toRate` (speexdsp); the samples themselves when the rates are equal.
std::vector<std::int16_t> Resample(std::span<const std::int16_t> samples, int fromRate, int toRate);

}  // namespace dialer::media
