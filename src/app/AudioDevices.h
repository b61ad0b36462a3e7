#pragma once

// Audio devices are remembered by name: indexes change when devices come and go (a
// headset unplugged, the machine restarted), names do not. These find a stored name in
// the list the ringtone player reports now.

#include <string>
#include <vector>

#include "app/RingtonePlayer.h"

namespace dialer::app {

// The names of the devices listed now, by index (empty names stay, to keep the indexes).
std::vector<std::string> DeviceNames(RingtonePlayer& devices);

// The index of the device named `name`, or -1 when it is not listed (or `name` is empty).
int FindDevice(const std::vector<std::string>& names, const std::string& name);

}  // namespace dialer::app
