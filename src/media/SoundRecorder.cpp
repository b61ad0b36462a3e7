#include "media/SoundRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace dialer::media {

namespace {

constexpr std::size_t kBufferSamples = SoundRecorder::kBufferBytes / 2;
constexpr int kFormatRates[] = {8000, 11025, 22050, 44100};
constexpr int kBlocksPerSecond = 50;

std::string OpenError(int code) {
    char text[64];
    std::snprintf(text, sizeof text,
                  code == EBUSY ? "Error waveInOpen %d dev in use" : "Error waveInOpen %d", code);
    return text;
}

}  // namespace

SoundRecorder::SoundRecorder(platform::audio::AudioSystem& audio, SoundRecorderListener& listener,
                             int device)
    : audio_(audio), listener_(listener), device_(device), playback_(audio, 1) {}

SoundRecorder::~SoundRecorder() {
    thread_.Post([this] { stream_.reset(); });
    thread_.Settle(std::chrono::milliseconds(10000));
}

int SoundRecorder::StartRecording(int device) {
    const auto devices = audio_.Devices();
    if (std::none_of(devices.begin(), devices.end(), [device](const auto& info) {
            return info.index == device && info.inputChannels > 0;
        })) {
        return 0;
    }
    device_ = device;
    recording_ = true;
    thread_.Post([this, device] { Open(device); });
    return 1;
}

void SoundRecorder::Open(int device) {
    stream_.reset();
    {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        buffer_.reserve(kBufferSamples);
        fullReported_ = false;
        rate_ = 0;
    }
    int error = 0;
    for (const int rate : kFormatRates) {
        platform::audio::StreamConfig config;
        config.inputDevice = device;
        config.sampleRate = rate;
        config.blockFrames = rate / kBlocksPerSecond;
        {
            std::lock_guard lock(mutex_);
            rate_ = rate;
        }
        stream_ = audio_.OpenStream(
            config,
            [this](std::span<const std::int16_t> input, std::span<std::int16_t>) {
                Capture(input);
            },
            &error);
        if (stream_ || error != EINVAL) {
            break;  // only an unsupported format is worth another try
        }
    }
    if (!stream_) {
        {
            std::lock_guard lock(mutex_);
            rate_ = 0;
        }
        recording_ = false;
        listener_.ShowError(OpenError(error));
        listener_.OnRecordingFailed();
    }
}

void SoundRecorder::Capture(std::span<const std::int16_t> input) {
    bool nowFull = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t room = kBufferSamples - buffer_.size();
        const std::size_t take = std::min(room, input.size());
        buffer_.insert(buffer_.end(), input.begin(),
                       input.begin() + static_cast<std::ptrdiff_t>(take));
        if (buffer_.size() == kBufferSamples && !fullReported_) {
            fullReported_ = true;
            nowFull = true;
        }
    }
    if (nowFull) {
        thread_.Post([this] { listener_.OnBufferFull(); });
    }
}

void SoundRecorder::StopRecording() {
    recording_ = false;
    thread_.Post([this] { stream_.reset(); });
}

void SoundRecorder::PlayRecording() {
    playing_ = true;
    thread_.Post([this] {
        auto recording = std::make_shared<Samples>();
        {
            std::lock_guard lock(mutex_);
            recording->samples = buffer_;
            recording->rate = rate_;
        }
        SoundRequest request;
        request.device = device_;
        request.sound = [recording] { return recording; };
        request.done = [this] {
            playing_ = false;
            listener_.OnPlaybackDone();
        };
        request.failed = [this](SoundFailure) {
            playing_ = false;
            listener_.OnPlaybackDone();
        };
        playback_.Play(0, std::move(request));
    });
}

void SoundRecorder::StopPlayback() {
    playing_ = false;
    playback_.Stop(0);
}

int SoundRecorder::RecordingRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

std::size_t SoundRecorder::RecordedBytes() const {
    std::lock_guard lock(mutex_);
    return buffer_.size() * 2;
}

bool SoundRecorder::Settle(std::chrono::milliseconds timeout) {
    return thread_.Settle(timeout) && playback_.Settle(timeout);
}

}  // namespace dialer::media
