/*
 * Enciphers short texts with RC4 and writes them as hex. Each Encrypt or Decrypt builds a fresh
 * Rc4 from the assembled key, so every text is enciphered from the start of the keystream. The
 * same input therefore always yields the same hex, and Decrypt undoes Encrypt.
 */
#include "settings/StringCipher.h"

#include <array>
#include <utility>

#include "platform/PercentEncoding.h"
#include "platform/Utf8.h"

namespace dialer::settings {

Rc4::Rc4(std::string_view key) {
    for (int n = 0; n < 256; ++n) {
        state_[n] = static_cast<std::uint8_t>(n);
    }
    std::uint8_t j = 0;
    // The key is indexed modulo its length, so it must not be empty; CipherKey always gives 26
    // characters.
    for (std::size_t n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + state_[n] +
                                      static_cast<std::uint8_t>(key[n % key.size()]));
        std::swap(state_[n], state_[j]);
    }
}

void Rc4::Apply(std::string& bytes) {
    for (char& byte : bytes) {
        // The i_ and j_ indices persist between calls, so two Apply calls on one instance continue
        // a single keystream.
        i_ = static_cast<std::uint8_t>(i_ + 1);
        j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
        std::swap(state_[i_], state_[j_]);
        const std::uint8_t k = state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
        byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^ k);
    }
}

std::string CipherKey() {
    // Kept out of the binary as one literal: each digit is stored masked and unmasked
    // here, so the key never stands in the program's data as a searchable text.
    static constexpr std::array<std::uint8_t, 26> kMasked = {
        0x36, 0x63, 0x3c, 0x64, 0x33, 0x30, 0x61, 0x37, 0x3d, 0x60, 0x34, 0x66, 0x32,
        0x3e, 0x35, 0x67, 0x31, 0x3f, 0x62, 0x36, 0x64, 0x3c, 0x30, 0x37, 0x65, 0x33};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(kMasked.size());
    for (std::size_t n = 0; n < kMasked.size(); ++n) {
        // Entry n is XORed with 0x30 + n, and only the low four bits of the result choose the hex
        // digit.
        key += kHex[(kMasked[n] ^ static_cast<std::uint8_t>(0x30 + n)) & 0x0F];
    }
    return key;
}

std::string StringCipher::Encrypt(std::string_view text) const {
    std::string bytes(platform::TruncateUtf8Bytes(text, kMaxPlainBytes));
    Rc4(CipherKey()).Apply(bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        hex += kHex[value >> 4];
        hex += kHex[value & 0x0F];
    }
    return hex;
}

std::string StringCipher::Decrypt(std::string_view hex) const {
    // At most 510 hex characters are read, which is 255 bytes, the most Encrypt produces.
    hex = hex.substr(0, kMaxHexChars);
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    // The condition n + 1 < size drops an odd trailing character, so "abc" gives one byte.
    for (std::size_t n = 0; n + 1 < hex.size(); n += 2) {
        const int high = platform::HexDigitValue(hex[n]);
        const int low = platform::HexDigitValue(hex[n + 1]);
        // A bad pair becomes a zero byte before deciphering, so the plain byte in its place is
        // generally not zero.
        bytes += static_cast<char>(high < 0 || low < 0 ? 0 : high * 16 + low);
    }
    Rc4(CipherKey()).Apply(bytes);
    // The first zero byte after deciphering ends the text.
    bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
    return platform::SanitizeUtf8(bytes);
}

}  // namespace dialer::settings
