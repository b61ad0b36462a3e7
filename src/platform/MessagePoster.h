#pragma once

// How worker threads report to the main window: a numbered message with two parameters,
// queued for the window's thread (the user-interface thread handles it later). Post may
// be called from any thread and never blocks on the window.

#include <cstdint>

namespace dialer::platform {

// The message numbers of the main window start here (1025 is kUserMessageBase + 1).
inline constexpr std::uint32_t kUserMessageBase = 1024;

class MessagePoster {
public:
    virtual ~MessagePoster() = default;
    // False when the message could not be queued (the window is gone).
    virtual bool Post(std::uint32_t message, std::uint64_t firstParameter,
                      std::int64_t secondParameter) = 0;
};

}  // namespace dialer::platform
