#pragma once

// Identifiers that nobody can guess or recompute: random bytes from the operating
// system's cryptographic source.

#include <cstddef>
#include <string>

namespace dialer::platform {

// `bytes` random bytes as lowercase hexadecimal digits (twice as many characters).
std::string RandomHex(std::size_t bytes);

}  // namespace dialer::platform
