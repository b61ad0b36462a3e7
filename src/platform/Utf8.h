#pragma once

// UTF-8 is the text encoding everywhere inside the dialer. These helpers apply the
// character limits of stored texts without ever splitting a character in two.

#include <cstddef>
#include <string>
#include <string_view>

namespace dialer::platform {

// Replaces every invalid or truncated sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// The first `maxChars` characters (code points) of valid UTF-8 text.
std::string TruncateUtf8Chars(std::string_view text, std::size_t maxChars);

// The longest prefix of at most `maxBytes` bytes that ends on a character boundary.
std::string_view TruncateUtf8Bytes(std::string_view text, std::size_t maxBytes);

// How many UTF-16 code units the text takes (a wide-character buffer's measure).
std::size_t Utf16Length(std::string_view text);

}  // namespace dialer::platform
