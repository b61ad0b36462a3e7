#pragma once

// The reversible text cipher of the remembered credentials, the web requests and the
// per-user data files: RC4 under a fixed 26-character key, written as lowercase hex.

#include <cstdint>
#include <string>
#include <string_view>

namespace dialer::settings {

// The published RC4 stream cipher; a fresh key schedule for every instance.
class Rc4 {
public:
    explicit Rc4(std::string_view key);
    void Apply(std::string& bytes);  // enciphers and deciphers alike

private:
    std::uint8_t state_[256];
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

class StringCipher {
public:
    static constexpr std::size_t kMaxPlainBytes = 255;
    static constexpr std::size_t kMaxHexChars = 510;

    // The UTF-8 bytes of the text (at most 255, cut on a character boundary), enciphered
    // and written as two lowercase hex digits a byte: twice as long as the input.
    std::string Encrypt(std::string_view text) const;

    // Reads the hex text (at most 510 characters) a pair at a time (a trailing odd
    // character is ignored, a pair that is not hex gives 0), deciphers, and stops at the
    // first zero byte. Invalid UTF-8 in the result becomes U+FFFD.
    std::string Decrypt(std::string_view hex) const;
};

// The 26 lowercase hex digit characters of the cipher key, assembled on each use.
std::string CipherKey();

}  // namespace dialer::settings
