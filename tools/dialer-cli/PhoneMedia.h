#pragma once

// The media session of the phone command, chosen by its --audio option.

#include <functional>
#include <memory>
#include <string>

#include "sip/CallMedia.h"

namespace dialer::cli {

// "null", "file:IN.wav:OUT.wav" or a device name.
bool ValidAudioOption(const std::string& audio);
// Sets the audio backend of this process for the option (before the engine starts) and
// gives the device name the channel is opened on ("" for the backend's default).
std::string SelectAudio(const std::string& audio);
std::function<std::unique_ptr<sip::CallMedia>()> PhoneMediaFactory();
// The line of the "stats" command: "stats events KEYS sent N received M" for the call in
// progress (KEYS the telephone-events received, "-" for none), "stats none" without one.
std::string MediaStatsLine(const sip::CallMedia* media);

}  // namespace dialer::cli
