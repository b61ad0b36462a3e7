/*
 * Hashes bytes with MD5 through OpenSSL's EVP interface and renders digests as lowercase
 * hexadecimal; a failure at any step yields an empty string.
 */
#include "platform/Md5.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace dialer::platform {

std::string Md5Hex(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The context is freed on every return.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        return {};
    }
    // MD5 reports 16 bytes, hence 32 digits.
    return LowerHex(std::span(digest.data(), length));
}

std::string LowerHex(std::span<const unsigned char> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        // High nibble first: 0xA5 becomes "a5".
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}

}  // namespace dialer::platform
