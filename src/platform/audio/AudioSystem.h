#pragma once

// Audio devices for the dialer: the sound players and the voice engine see one device list
// with the same names and indexes. Three backends stand behind it, chosen per process by
// the environment (OpenAudioSystemFromEnvironment):
//
//   DIALER_AUDIO=portaudio   the machine's sound devices (the default)
//   DIALER_AUDIO=file        a WAV file as microphone, played in real time (silence once it
//                            ends), and a WAV file that records the speaker:
//                              DIALER_AUDIO_IN=<path.wav>   the microphone (optional)
//                              DIALER_AUDIO_OUT=<path.wav>  the speaker recording (optional)
//                            Setting either file alone also selects this backend.
//                            DIALER_AUDIO_SOUNDS=<path.wav> the dialer's own sounds
//                                                           (see below; optional)
//   DIALER_AUDIO=null        no devices; a stream still keeps time, hearing silence and
//                            playing into nothing (machines without sound)
//
// Streams are mono 16-bit. Failures are errno-like integers; nothing throws.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dialer::platform::audio {

inline constexpr const char* kBackendVariable = "DIALER_AUDIO";
inline constexpr const char* kInputFileVariable = "DIALER_AUDIO_IN";
inline constexpr const char* kOutputFileVariable = "DIALER_AUDIO_OUT";
inline constexpr const char* kSoundsFileVariable = "DIALER_AUDIO_SOUNDS";

struct DeviceInfo {
    int index = 0;  // position in the list, stable while the backend lives
    std::string name;
    int inputChannels = 0;
    int outputChannels = 0;
    int defaultSampleRate = 0;
};

// The first device with the name that can record (input) or play (output).
std::optional<DeviceInfo> FindDevice(const std::vector<DeviceInfo>& devices, std::string_view name,
                                     bool input);

struct StreamConfig {
    std::optional<int> inputDevice;   // device index; nothing: the default device
    std::optional<int> outputDevice;  // device index; nothing: the default device
    int sampleRate = 8000;            // 0: the output device's default rate
    int blockFrames = 160;            // frames per callback
};

// Called on the stream's own thread once per block: `input` holds the captured samples
// (silence when there is no microphone), `output` is to be filled with what to play.
// Both spans have the block's length.
using BlockCallback =
    std::function<void(std::span<const std::int16_t> input, std::span<std::int16_t> output)>;

// A running stream; destroying it stops it (the callback is not called afterwards).
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual int SampleRate() const = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    virtual std::string_view BackendName() const = 0;
    virtual std::vector<DeviceInfo> Devices() = 0;
    // The rate a stream on these devices runs best at.
    virtual int PreferredSampleRate(const StreamConfig& config) = 0;
    // A started stream, or nothing with an error code.
    virtual std::unique_ptr<AudioStream> OpenStream(const StreamConfig& config,
                                                    BlockCallback callback, int* error) = 0;
};

// The backend that the environment names (see above). A file backend whose input file
// cannot be read falls back to silence; its error is reported on standard error.
std::unique_ptr<AudioSystem> OpenAudioSystemFromEnvironment();

// The backend for the dialer's own sounds (key tones, ring, ringtones, microphone test):
// the same choice, except that on the file backend what they play goes to the file that
// DIALER_AUDIO_SOUNDS names (into nothing without it), never into the speaker file of the
// calls, which the voice engine writes at the same time. (Each stream rewrites the file, so
// it holds the sounds since they last started after a pause.)
std::unique_ptr<AudioSystem> OpenSoundsAudioSystemFromEnvironment();

}  // namespace dialer::platform::audio
