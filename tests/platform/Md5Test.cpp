/*
 * Checks Md5Hex, which returns an input's MD5 digest as 32 lowercase hex digits, against the RFC
 * 1321 test suite and against an input holding a zero byte.
 */
#include <gtest/gtest.h>

#include "platform/Md5.h"

namespace dialer::platform {
namespace {

struct Md5Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
constexpr Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321TestSuite) {
    for (const auto& vector : kRfc1321) {
        EXPECT_EQ(Md5Hex(vector.input), vector.digest) << '"' << vector.input << '"';
    }
}

TEST(Md5, HashesEmbeddedZeroBytes) {
    using namespace std::string_literals;
    // The s suffix makes a one-byte std::string holding the zero byte; passed as a plain C string
    // it would end before that byte and hash as the empty input.
    EXPECT_EQ(Md5Hex("\0"s), "93b885adfe0da089cdf634904fd59f71");
}

}  // namespace
}  // namespace dialer::platform
