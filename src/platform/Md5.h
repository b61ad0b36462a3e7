#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dialer::platform {

// MD5 (RFC 1321) of the bytes of `data`, as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::string_view data);

// Bytes as lowercase hexadecimal digits, two per byte, as the digests are written.
std::string LowerHex(std::span<const unsigned char> bytes);

}  // namespace dialer::platform
