#pragma once

// Percent-encoding of bytes ("%" and two upper-case hex digits) for texts that must stay
// within a set of safe characters: registry file lines, request targets.

#include <string>
#include <string_view>

namespace dialer::platform {

// Each byte for which `needsEscape` is true becomes "%XX"; every other byte stands.
std::string PercentEncode(std::string_view text, bool (*needsEscape)(unsigned char));

}  // namespace dialer::platform
