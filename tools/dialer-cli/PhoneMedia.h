#pragma once

// The media session of the phone command, chosen by its --audio option.

#include <functional>
#include <memory>
#include <string>

#include "sip/CallMedia.h"

namespace dialer::cli {

// "null", "file:IN.wav:OUT.wav" or a device name.
bool ValidAudioOption(const std::string& audio);
std::function<std::unique_ptr<sip::CallMedia>()> PhoneMediaFactory(const std::string& audio);

}  // namespace dialer::cli
