/*
 * Adapts the media players to the app's SoundPlayer and RingtonePlayer interfaces by forwarding
 * each call and its arguments unchanged. Each adapter keeps a reference rather than a copy, so the
 * media player must outlive the adapter.
 */
#pragma once

// The main window's sound parts over the players of media/: the built-in sounds and the
// ringtone player on the machine's audio devices.

#include "app/RingtonePlayer.h"
#include "app/SoundPlayer.h"
#include "media/RingtonePlayer.h"
#include "media/SoundPlayer.h"

namespace dialer::app {

// Final adapter whose methods forward straight to the referenced media sound player.
class LocalSoundPlayer final : public SoundPlayer {
public:
    explicit LocalSoundPlayer(media::SoundPlayer& player) : player_(player) {}
    bool HasDevice() const override { return player_.HasDevice(); }
    void SetDevice(int index) override { player_.SetDevice(index); }
    void PlayKeyTone(int sound) override { player_.PlayKeyTone(sound); }
    void PlayRing(int sound) override { player_.PlayRing(sound); }
    void StopRing() override { player_.StopRing(); }

private:
    // A reference member, so the adapter cannot be reassigned to another player.
    media::SoundPlayer& player_;
};

// The device index passed in and out is the media player's own numbering.
class LocalRingtonePlayer final : public RingtonePlayer {
public:
    explicit LocalRingtonePlayer(media::RingtonePlayer& player) : player_(player) {}
    int DeviceCount() override { return player_.DeviceCount(); }
    std::string DeviceName(int index) override { return player_.DeviceName(index); }
    int CurrentDevice() override { return player_.CurrentDevice(); }
    bool PlayTestFile(const std::string& path, int device) override {
        return player_.PlayTestFile(path, device);
    }
    bool Play(const std::string& path, int device) override { return player_.Play(path, device); }
    void Stop() override { player_.Stop(); }

private:
    media::RingtonePlayer& player_;
};

}  // namespace dialer::app
