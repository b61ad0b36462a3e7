#pragma once

#include <string>
#include <string_view>

namespace dialer::platform {

// MD5 (RFC 1321) of the bytes of `data`, as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace dialer::platform
