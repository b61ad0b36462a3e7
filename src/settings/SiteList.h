#pragma once

// The service's SIP proxy sites as the user picks them ("SIPProxy" is the index).

#include <array>
#include <string_view>

namespace dialer::settings {

inline constexpr std::array<std::string_view, 6> kSiteNames = {
    "Voip Site 1", "Voip Site 2", "Voip Site 3", "Voip Site 4", "Voip Site 5", "Voip Site 6"};

}  // namespace dialer::settings
