#include "media/SoundPlayer.h"

namespace dialer::media {

namespace {

constexpr std::size_t kKeyToneVoice = 0;
constexpr std::size_t kRingVoice = 1;
constexpr int kKeyToneRate = 8000;
constexpr int kRingRate = 11025;

int ChooseDevice(platform::audio::AudioSystem& audio, const std::string& name) {
    const auto devices = audio.Devices();
    if (const auto named = platform::audio::FindDevice(devices, name, false)) {
        return named->index;
    }
    for (const auto& device : devices) {
        if (device.outputChannels > 0) {
            return device.index;
        }
    }
    return -1;
}

}  // namespace

SoundPlayer::SoundPlayer(platform::audio::AudioSystem& audio, const std::string& deviceName,
                         Alert alert)
    : device_(ChooseDevice(audio, deviceName)), alert_(std::move(alert)), output_(audio, 2) {
    for (const int id : {kFirstKeyTone, kFirstKeyTone + 1, kFirstKeyTone + 2, kFirstKeyTone + 3,
                         kFirstKeyTone + 4, kFirstKeyTone + 5, kFirstKeyTone + 6, kFirstKeyTone + 7,
                         kFirstKeyTone + 8, kKeyToneZero, kKeyToneStar, kKeyToneHash, kRingSound}) {
        if (auto samples =
                WaveSamples(BuiltinSound(id), id == kRingSound ? kRingRate : kKeyToneRate)) {
            sounds_[id] = std::make_shared<const Samples>(std::move(*samples));
        }
    }
}

std::shared_ptr<const Samples> SoundPlayer::Sound(int id) const {
    const auto found = sounds_.find(id);
    return found != sounds_.end() ? found->second : nullptr;
}

void SoundPlayer::PlayKeyTone(int sound) {
    if (!HasDevice()) {
        return;
    }
    SoundRequest request;
    request.device = device_;
    request.sound = [samples = Sound(sound)] { return samples; };
    output_.Play(kKeyToneVoice, std::move(request));
}

void SoundPlayer::PlayRing(int sound) {
    SoundRequest request;
    request.device = device_;
    request.sound = [samples = Sound(sound)] { return samples; };
    request.loop = true;
    request.failed = [alert = alert_](SoundFailure failure) {
        if (failure != SoundFailure::NoSound && alert) {
            alert("IDS_NOTIFICAITON_ENGINE_WAVE_OUT");
        }
    };
    output_.Play(kRingVoice, std::move(request));
}

void SoundPlayer::StopRing() {
    output_.Stop(kRingVoice);
}

}  // namespace dialer::media
