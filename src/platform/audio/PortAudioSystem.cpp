/*
 * Plays and records through PortAudio. OpenStream picks an input and an output device, each from
 * the config or PortAudio's default, and builds mono 16-bit parameters for each one it finds. It
 * then opens a PortAudioStream at the config's rate or the device's default rate. The stream's
 * static callback runs on PortAudio's thread and hands each block to the BlockCallback, with a
 * silent buffer standing in for a missing input and a scratch buffer for a missing output. When
 * Pa_Initialize fails, the methods answer with an empty list, 0 or ENODEV.
 */
#include "platform/audio/PortAudioSystem.h"

#include <portaudio.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace dialer::platform::audio {

namespace {

class PortAudioStream final : public AudioStream {
public:
    // silence_ stays zero and feeds the callback when there is no input device, and discard_ takes
    // what is played when there is no output device. The size of silence_ is also the block size
    // given to Pa_OpenStream.
    PortAudioStream(int rate, std::size_t blockFrames, BlockCallback callback)
        : rate_(rate),
          silence_(blockFrames),
          discard_(blockFrames),
          callback_(std::move(callback)) {}

    // The stream is stopped before it is closed; stream_ is null when opening failed, so there is
    // nothing to release then.
    ~PortAudioStream() override {
        if (stream_ != nullptr) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    int SampleRate() const override { return rate_; }

    // Either parameter may be null for a one-direction stream. A failed open leaves stream_ null,
    // but a failed start keeps it, so the destructor still closes the opened stream.
    PaError Open(const PaStreamParameters* input, const PaStreamParameters* output) {
        PaError result = Pa_OpenStream(&stream_, input, output, rate_,
                                       static_cast<unsigned long>(silence_.size()), paClipOff,
                                       &PortAudioStream::Callback, this);
        if (result != paNoError) {
            stream_ = nullptr;
            return result;
        }
        return Pa_StartStream(stream_);
    }

private:
    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        auto& stream = *static_cast<PortAudioStream*>(self);
        if (frames > stream.silence_.size()) {
            return paContinue;  // PortAudio keeps to the block size asked for
        }
        const std::span<const std::int16_t> in =
            input != nullptr
                ? std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), frames)
                : std::span<const std::int16_t>(stream.silence_.data(), frames);
        const std::span<std::int16_t> out =
            output != nullptr ? std::span<std::int16_t>(static_cast<std::int16_t*>(output), frames)
                              : std::span<std::int16_t>(stream.discard_.data(), frames);
        // Cleared first, so a callback that writes nothing plays silence.
        std::fill(out.begin(), out.end(), 0);
        stream.callback_(in, out);
        return paContinue;
    }

    int rate_;
    std::vector<std::int16_t> silence_;
    std::vector<std::int16_t> discard_;
    BlockCallback callback_;
    PaStream* stream_ = nullptr;
};

// An explicit index wins over the fallback, and a fallback of paNoDevice is turned away by the
// range check. A device with no channel in the asked direction is refused: asking for index 2 as
// input when it has 0 input channels gives paNoDevice.
PaDeviceIndex ChooseDevice(std::optional<int> wanted, PaDeviceIndex fallback, bool input) {
    const PaDeviceIndex index = wanted ? static_cast<PaDeviceIndex>(*wanted) : fallback;
    if (index < 0 || index >= Pa_GetDeviceCount()) {
        return paNoDevice;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || (input ? info->maxInputChannels : info->maxOutputChannels) < 1) {
        return paNoDevice;
    }
    return index;
}

}  // namespace

PortAudioSystem::PortAudioSystem() {
    const PaError result = Pa_Initialize();
    // While this is false, Devices lists nothing, PreferredSampleRate gives 0 and OpenStream fails
    // with ENODEV.
    initialised_ = result == paNoError;
    if (!initialised_) {
        std::fprintf(stderr, "audio: PortAudio: %s\n", Pa_GetErrorText(result));
    }
}

PortAudioSystem::~PortAudioSystem() {
    // Pa_Terminate is called only to pair a successful Pa_Initialize.
    if (initialised_) {
        Pa_Terminate();
    }
}

std::string_view PortAudioSystem::BackendName() const {
    return "portaudio";
}

std::vector<DeviceInfo> PortAudioSystem::Devices() {
    std::vector<DeviceInfo> devices;
    if (!initialised_) {
        return devices;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (info == nullptr) {
            continue;
        }
        // The id is PortAudio's own index, so skipped entries leave gaps in the ids; the default
        // rate is truncated, so 44100.0 gives 44100.
        devices.push_back(DeviceInfo{index, info->name != nullptr ? info->name : "",
                                     info->maxInputChannels, info->maxOutputChannels,
                                     static_cast<int>(info->defaultSampleRate)});
    }
    return devices;
}

int PortAudioSystem::PreferredSampleRate(const StreamConfig& config) {
    if (!initialised_) {
        return 0;
    }
    // The output device's rate comes first; the input device's rate is used only when no output
    // device is usable.
    PaDeviceIndex device = ChooseDevice(config.outputDevice, Pa_GetDefaultOutputDevice(), false);
    if (device == paNoDevice) {
        device = ChooseDevice(config.inputDevice, Pa_GetDefaultInputDevice(), true);
    }
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    return info != nullptr ? static_cast<int>(info->defaultSampleRate) : 0;
}

std::unique_ptr<AudioStream> PortAudioSystem::OpenStream(const StreamConfig& config,
                                                         BlockCallback callback, int* error) {
    // Writes the code only when the caller gave a place for it.
    const auto fail = [error](int code) -> std::unique_ptr<AudioStream> {
        if (error != nullptr) {
            *error = code;
        }
        return nullptr;
    };
    if (!initialised_) {
        return fail(ENODEV);
    }
    if (config.blockFrames <= 0 || !callback) {
        return fail(EINVAL);
    }
    const PaDeviceIndex inputDevice =
        ChooseDevice(config.inputDevice, Pa_GetDefaultInputDevice(), true);
    const PaDeviceIndex outputDevice =
        ChooseDevice(config.outputDevice, Pa_GetDefaultOutputDevice(), false);
    // A device named in the config must be usable, but a missing default only drops its direction.
    // With no default input and a working output, the stream is output-only; with neither device,
    // opening fails.
    if ((config.inputDevice && inputDevice == paNoDevice) ||
        (config.outputDevice && outputDevice == paNoDevice) ||
        (inputDevice == paNoDevice && outputDevice == paNoDevice)) {
        return fail(ENODEV);
    }
    const auto parameters = [](PaDeviceIndex device, bool input) {
        PaStreamParameters result{};
        result.device = device;
        result.channelCount = 1;
        result.sampleFormat = paInt16;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        result.suggestedLatency =
            input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        return result;
    };
    std::optional<PaStreamParameters> input;
    std::optional<PaStreamParameters> output;
    if (inputDevice != paNoDevice) {
        input = parameters(inputDevice, true);
    }
    if (outputDevice != paNoDevice) {
        output = parameters(outputDevice, false);
    }
    // A rate of 0 or below in the config means the device's default rate.
    const int rate = config.sampleRate > 0 ? config.sampleRate : PreferredSampleRate(config);
    if (rate <= 0) {
        return fail(EINVAL);
    }
    auto stream = std::make_unique<PortAudioStream>(
        rate, static_cast<std::size_t>(config.blockFrames), std::move(callback));
    const PaError result = stream->Open(input ? &*input : nullptr, output ? &*output : nullptr);
    if (result != paNoError) {
        std::fprintf(stderr, "audio: PortAudio stream: %s\n", Pa_GetErrorText(result));
        // A format the device does not take may be retried with another; a busy device not.
        const bool unsupported = result == paInvalidSampleRate ||
                                 result == paSampleFormatNotSupported ||
                                 result == paInvalidChannelCount;
        // Returning here destroys the stream, and its destructor closes whatever Open left open.
        return fail(unsupported ? EINVAL : result == paDeviceUnavailable ? EBUSY : EIO);
    }
    return stream;
}

}  // namespace dialer::platform::audio
