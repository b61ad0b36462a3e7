#pragma once

#include <chrono>
#include <cstdint>

namespace dialer::platform {

// The system time in whole seconds since 1970 (the clock the stack's timers and Call-IDs
// count in; tests give their own).
inline std::int64_t SecondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace dialer::platform
