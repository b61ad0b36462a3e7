#include <gtest/gtest.h>

#include <random>

#include "settings/StringCipher.h"

namespace dialer::settings {
namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex += kHex[static_cast<unsigned char>(byte) >> 4];
        hex += kHex[static_cast<unsigned char>(byte) & 0x0F];
    }
    return hex;
}

TEST(Rc4, MatchesPublishedVectors) {
    struct Vector {
        std::string key;
        std::string plain;
        const char* cipherHex;
    };
    const Vector vectors[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
        // RFC 6229, 40-bit key 0x0102030405: the first 16 bytes of key stream.
        {"\x01\x02\x03\x04\x05", std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
    };
    for (const auto& vector : vectors) {
        std::string bytes = vector.plain;
        Rc4(vector.key).Apply(bytes);
        EXPECT_EQ(Hex(bytes), vector.cipherHex) << vector.key;
    }
}

TEST(StringCipher, KeyIsTwentySixLowercaseHexDigits) {
    const std::string key = CipherKey();
    ASSERT_EQ(key.size(), 26u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(StringCipher, KnownAnswerGuardsStoredData) {
    // Stored credentials and data file names depend on this exact output; a change of
    // key or algorithm would make every existing installation unreadable.
    const StringCipher cipher;
    EXPECT_EQ(cipher.Encrypt("ring-alice"), "8eafdd5eee78532dfc4c");
}

TEST(StringCipher, EncryptGivesTwoLowercaseHexDigitsPerByteAndDecryptReverses) {
    const StringCipher cipher;
    EXPECT_EQ(cipher.Encrypt(""), "");
    EXPECT_EQ(cipher.Decrypt(""), "");
    std::mt19937 random(7);
    for (std::size_t length = 1; length <= StringCipher::kMaxPlainBytes; ++length) {
        std::string text(length, ' ');
        for (char& c : text) {
            c = static_cast<char>(1 + random() % 127);  // any ASCII but NUL
        }
        const std::string hex = cipher.Encrypt(text);
        ASSERT_EQ(hex.size(), 2 * length);
        ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        ASSERT_EQ(cipher.Decrypt(hex), text) << "length " << length;
    }
    const std::string accented = "Jos\xC3\xA9:p\xC3\xAEn";
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(accented)), accented);
}

TEST(StringCipher, EncryptCutsAtTwoHundredFiftyFiveBytesOnACharacterBoundary) {
    const StringCipher cipher;
    const std::string ascii(300, 'x');
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(ascii)), std::string(255, 'x'));
    // 127 two-byte characters are 254 bytes; the 128th would end past byte 255.
    std::string accented;
    for (int n = 0; n < 130; ++n) {
        accented += "\xC3\xA9";
    }
    EXPECT_EQ(cipher.Encrypt(accented).size(), 2u * 254u);
}

TEST(StringCipher, DecryptToleratesMalformedHex) {
    const StringCipher cipher;
    const std::string hex = cipher.Encrypt("abc");
    EXPECT_EQ(cipher.Decrypt(hex + "f"), "abc");  // odd trailing character ignored
    std::string upper = hex;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(cipher.Decrypt(upper), "abc");
    // A pair that is not hex reads as byte 0, the same as "00".
    EXPECT_EQ(cipher.Decrypt(hex.substr(0, 2) + "zz" + hex.substr(4)),
              cipher.Decrypt(hex.substr(0, 2) + "00" + hex.substr(4)));
    // At most 510 hex characters are read.
    const std::string longHex = cipher.Encrypt(std::string(255, 'y')) + cipher.Encrypt("zz");
    EXPECT_EQ(cipher.Decrypt(longHex), std::string(255, 'y'));
    // Deciphering stops at the first zero byte; garbage never yields invalid UTF-8.
    const std::string zeroAfterA = cipher.Encrypt(std::string("a\0b", 3));
    EXPECT_EQ(cipher.Decrypt(zeroAfterA), "a");
    const std::string garbage = cipher.Decrypt("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(garbage.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace dialer::settings
