#pragma once

// The text of the call timer for a number of seconds, in the provisioned format:
// 1 "hh:mm:ss", 3 total minutes ("%.2d" below 100, "%.3d" from 100), others "hh:mm".

#include <cstdint>
#include <string>

namespace dialer::app {

std::string CallTimerText(std::int64_t seconds, int format);

}  // namespace dialer::app
