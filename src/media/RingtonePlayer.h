#pragma once

// Plays a ringtone file (WAV, FLAC, Ogg, MP3: whatever libsndfile reads) on a chosen output
// device, and lists the devices: the same list, names and indexes as the voice engine's.
// The operations come in the order the settings window and the main window use them:
// device count, device name, current device, play a test file once, play a ringtone in a
// loop, stop. Playing returns at once; the file is decoded on the output's thread.

#include <atomic>
#include <filesystem>
#include <string>

#include "media/SoundOutput.h"

namespace dialer::media {

class RingtonePlayer {
public:
    explicit RingtonePlayer(platform::audio::AudioSystem& audio);

    int DeviceCount();
    // Empty for an index outside the list.
    std::string DeviceName(int index);
    // The device of the latest play; before any, the first output device; -1 without one.
    int CurrentDevice();
    // Plays the file once; false when the file cannot be read or the device is unknown.
    bool PlayTestFile(const std::string& path, int device);
    // Plays the file in a loop until Stop; false as above.
    bool Play(const std::string& path, int device);
    void Stop();

    // Waits until the operations so far have been carried out (tools and tests).
    bool Settle(std::chrono::milliseconds timeout) { return output_.Settle(timeout); }

private:
    bool Start(const std::string& path, int device, bool loop);

    platform::audio::AudioSystem& audio_;
    std::atomic<int> current_{-1};
    SoundOutput output_;
};

// The whole sound file as mono samples at its own rate (channels mixed); nothing when it
// cannot be read.
std::shared_ptr<const Samples> ReadSoundFile(const std::filesystem::path& path);

}  // namespace dialer::media
