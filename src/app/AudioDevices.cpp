/*
 * Lists the ringtone player's devices by name and finds a stored name's index in that list, so a
 * device is picked by name rather than by an index that can shift between runs.
 */
#include "app/AudioDevices.h"

#include <algorithm>

namespace dialer::app {

std::vector<std::string> DeviceNames(RingtonePlayer& devices) {
    std::vector<std::string> names;
    const int count = devices.DeviceCount();
    for (int index = 0; index < count; ++index) {
        names.push_back(devices.DeviceName(index));
    }
    return names;
}

int FindDevice(const std::vector<std::string>& names, const std::string& name) {
    if (name.empty()) {
        return -1;
    }
    const auto found = std::find(names.begin(), names.end(), name);
    return found != names.end() ? static_cast<int>(found - names.begin()) : -1;
}

}  // namespace dialer::app
