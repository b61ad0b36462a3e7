/*
 * Reads sound files through the libsndfile functions that SoundFiles supplies and plays them
 * through a SoundOutput with one voice. Start opens the file once to check that it can be read,
 * records the device, and hands SoundOutput a request whose loader decodes the file later with
 * ReadSoundFile. Every play and stop uses voice 0, so a new sound replaces the one playing. The
 * device queries read the audio system's list anew on each call.
 */
#include "media/RingtonePlayer.h"

#include <limits>

#include "platform/audio/SoundFileLibrary.h"

namespace dialer::media {

namespace {

// A ringtone longer than this is cut: ten minutes at 48 kHz is 57 MB of samples.
constexpr sf_count_t kMaxFrames = 48000LL * 600;

using platform::audio::SoundFileApi;
using platform::audio::SoundFiles;

// An open sound file closed with the object; empty when libsndfile cannot be loaded.
class SoundFileHandle {
public:
    // When the library cannot be loaded, api_ is null and no file is opened, so the handle tests
    // false and the destructor closes nothing.
    SoundFileHandle(const std::string& path, SF_INFO& info)
        : api_(SoundFiles()),
          file_(api_ != nullptr ? api_->sf_open(path.c_str(), SFM_READ, &info) : nullptr) {}
    ~SoundFileHandle() {
        if (file_ != nullptr) {
            api_->sf_close(file_);
        }
    }
    SoundFileHandle(const SoundFileHandle&) = delete;
    SoundFileHandle& operator=(const SoundFileHandle&) = delete;

    explicit operator bool() const { return file_ != nullptr; }
    sf_count_t ReadFrames(std::int16_t* frames, sf_count_t count) const {
        return api_->sf_readf_short(file_, frames, count);
    }

private:
    const SoundFileApi* api_;
    SNDFILE* file_;
};

}  // namespace

std::shared_ptr<const Samples> ReadSoundFile(const std::filesystem::path& path) {
    SF_INFO info{};
    const SoundFileHandle file(path.string(), info);
    if (!file || info.channels < 1 || info.samplerate <= 0) {
        return nullptr;
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    auto sound = std::make_shared<Samples>();
    sound->rate = info.samplerate;
    std::vector<std::int16_t> block(4096 * channels);
    sf_count_t total = 0;
    // The limit is checked before each read of up to 4096 frames, so reading stops after the first
    // block that reaches kMaxFrames.
    while (total < kMaxFrames) {
        const sf_count_t read = file.ReadFrames(block.data(), 4096);
        if (read <= 0) {
            break;
        }
        total += read;
        for (sf_count_t frame = 0; frame < read; ++frame) {
            int sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                sum += block[static_cast<std::size_t>(frame) * channels + channel];
            }
            // Channels are averaged with integer division, so stereo samples 100 and -51 give 49 /
            // 2 = 24.
            sound->samples.push_back(static_cast<std::int16_t>(sum / info.channels));
        }
    }
    if (sound->samples.empty()) {
        return nullptr;
    }
    return sound;
}

RingtonePlayer::RingtonePlayer(platform::audio::AudioSystem& audio)
    : audio_(audio), output_(audio, 1) {}

int RingtonePlayer::DeviceCount() {
    return static_cast<int>(audio_.Devices().size());
}

std::string RingtonePlayer::DeviceName(int index) {
    for (const auto& device : audio_.Devices()) {
        // Devices are matched by their index field, not by their position in the list.
        if (device.index == index) {
            return device.name;
        }
    }
    return {};
}

int RingtonePlayer::CurrentDevice() {
    if (current_ >= 0) {
        return current_;
    }
    for (const auto& device : audio_.Devices()) {
        if (device.outputChannels > 0) {
            return device.index;
        }
    }
    return -1;
}

bool RingtonePlayer::PlayTestFile(const std::string& path, int device) {
    return Start(path, device, false);
}

bool RingtonePlayer::Play(const std::string& path, int device) {
    return Start(path, device, true);
}

void RingtonePlayer::Stop() {
    output_.Stop(0);
}

bool RingtonePlayer::Start(const std::string& path, int device, bool loop) {
    SF_INFO info{};
    const SoundFileHandle probe(path, info);
    // The probe only shows that the file opens here and is closed on return; decoding happens
    // later. A device is accepted only when its index lies in [0, count).
    if (!probe || device < 0 || device >= DeviceCount()) {
        return false;
    }
    current_ = device;
    SoundRequest request;
    request.device = device;
    // The path is captured by value because the loader runs after this call has returned.
    request.sound = [path] { return ReadSoundFile(path); };
    request.loop = loop;
    output_.Play(0, std::move(request));
    return true;
}

}  // namespace dialer::media
