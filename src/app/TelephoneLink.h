#pragma once

// The number in a telephone link that the desktop opens with the dialer: "tel:" (RFC 3966)
// or "sip:"/"sips:" (RFC 3261, the user part).

#include <optional>
#include <string>
#include <string_view>

namespace dialer::app {

// The number for the number box: an optional leading "+", then digits, "*" and "#", with
// the visual separators (spaces, "-", ".", "(", ")") and any parameters dropped. Nothing
// when the text is no such link or names no dialable number (a name, an empty or overlong
// number, a bad escape).
std::optional<std::string> NumberFromLink(std::string_view link);

}  // namespace dialer::app
