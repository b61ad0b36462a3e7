#pragma once

// Plays a ringtone file on a chosen output device, and lists the devices (the same list
// and indexes as the media engine's).

#include <string>

namespace dialer::app {

class RingtonePlayer {
public:
    virtual ~RingtonePlayer() = default;
    // Reads the device list afresh (devices plugged in or out since the last time).
    virtual void RefreshDevices() {}
    virtual int DeviceCount() = 0;
    virtual std::string DeviceName(int index) = 0;
    virtual int CurrentDevice() = 0;
    virtual bool PlayTestFile(const std::string& path, int device) = 0;
    // Plays the file in a loop until Stop.
    virtual bool Play(const std::string& path, int device) = 0;
    virtual void Stop() = 0;
};

}  // namespace dialer::app
