#pragma once

// Percent-encoding of bytes ("%" and two upper-case hex digits) for texts that must stay
// within a set of safe characters: registry file lines, request targets.

#include <optional>
#include <string>
#include <string_view>

namespace dialer::platform {

// Each byte for which `needsEscape` is true becomes "%XX"; every other byte stands.
std::string PercentEncode(std::string_view text, bool (*needsEscape)(unsigned char));

// The value of a hex digit of either case, or -1.
int HexDigitValue(char c);

// Each "%XX" (hex digits of either case) becomes its byte; nothing when a "%" is not
// followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace dialer::platform
