/*
 * Implements the block transform described in the header and the four packet framings built on it.
 * MakeKey turns each key text into four words and precomputes the scrambled zero block. Scramble
 * and Unscramble transform whole 16-byte blocks in place, with an SSE2 path and a word-by-word
 * path that compute the same bytes. The RTP functions scramble from byte 12, and on receipt they
 * refill the unsent tail of the last block from the zero block. The RTCP functions pad the last
 * sub-packet up to a whole block before scrambling and remove that padding afterwards, using
 * LastSubPacket to find that sub-packet in the compound.
 */
#include "media/PacketScrambler.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dialer::media {

namespace {

// Blocks are 16 bytes. RTP leaves its 12-byte fixed header clear and RTCP its first 8 bytes, and
// 0x20 is the padding bit of a header's first byte in both.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kRtpClear = 12;
constexpr std::size_t kRtcpClear = 8;
constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kPaddingFill = 0x11;

// The word helpers serve processors without SSE2.
[[maybe_unused]] std::uint32_t ReadBig(const std::uint8_t* at) {
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
}

[[maybe_unused]] void WriteBig(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Rounds up: 8 bytes past the header need one block, 16 bytes need one, and 17 need two.
std::size_t Blocks(std::size_t bytes) {
    return (bytes + kBlock - 1) / kBlock;
}

// The 16-bit length field in header bytes 2-3 counts 32-bit words minus one, so a field of 6 means
// (6 + 1) * 4 = 28 bytes, header included.
std::size_t SubPacketBytes(const std::uint8_t* header) {
    return (static_cast<std::size_t>((header[2] << 8) | header[3]) + 1) * 4;
}

// Walks the RTCP sub-packets of [0, length) and gives the offset of the last one, or
// nothing when one runs past the end, the walk does not land on the end, or (when
// `strict`) one is not version 2 or already padded.
std::optional<std::size_t> LastSubPacket(const std::uint8_t* packet, std::size_t length,
                                         bool strict) {
    // Example: a 28-byte compound made of an 8-byte and a 20-byte sub-packet steps 0, 8, 28 and
    // returns 8. If the second sub-packet claimed 24 bytes, it would run past the end and the walk
    // would give nothing.
    std::size_t at = 0;
    std::size_t last = 0;
    while (at < length) {
        // Fewer than four remaining bytes cannot hold a header, so a trailing scrap fails the
        // walk.
        if (length - at < 4) {
            return std::nullopt;
        }
        // 0xC0 masks the two version bits, which must read 2 (0x80). Strict mode also refuses any
        // sub-packet whose padding bit is already set.
        if (strict && ((packet[at] & 0xC0) != 0x80 || (packet[at] & kPaddingBit) != 0)) {
            return std::nullopt;
        }
        const std::size_t bytes = SubPacketBytes(packet + at);
        if (bytes > length - at) {
            return std::nullopt;
        }
        last = at;
        at += bytes;
    }
    return at == length ? std::optional(last) : std::nullopt;
}

}  // namespace

PacketScrambler::PacketScrambler(std::string_view rtpKey, std::string_view rtcpKey)
    : rtp_(MakeKey(rtpKey)), rtcp_(MakeKey(rtcpKey)) {}

PacketScrambler::Key PacketScrambler::MakeKey(std::string_view text) {
    Key key;
    std::array<std::uint8_t, kBlock> bytes{};
    // A shorter text leaves the rest of the 16 bytes zero, and a longer one is cut at 16.
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    // Each word takes its four bytes in little-endian order, so bytes 0x41 0x42 0x43 0x44 give the
    // word 0x44434241.
    for (std::size_t i = 0; i < 4; ++i) {
        key.words[i] = static_cast<std::uint32_t>(bytes[4 * i]) |
                       (static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8) |
                       (static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16) |
                       (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
    }
    // The zero block is scrambled only after all four words are set, because Scramble reads them;
    // zeroBlock still holds the zeros of its initializer at this point.
    Scramble(key, key.zeroBlock.data(), 1);
    return key;
}

#if defined(__SSE2__)
namespace {

// The bytes of each 32-bit word reversed (SSE2 has no byte shuffle): bytes swapped within
// each half, then the halves swapped.
__m128i SwapWordBytes(__m128i value) {
    // Swapping the two bytes of each 16-bit lane and then the two lanes of each word reverses the
    // word, so bytes 11 22 33 44 become 44 33 22 11.
    const __m128i halves = _mm_or_si128(_mm_slli_epi16(value, 8), _mm_srli_epi16(value, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, 0xB1), 0xB1);  // halves 1 0 3 2
}

// i * 0x01010101 for the words i = 0..3 of a block.
__m128i WordSteps() {
    // _mm_set_epi32 lists lanes from highest to lowest, so word i gets t = i * 0x01010101, as in
    // the word-by-word path.
    return _mm_set_epi32(0x03030303, 0x02020202, 0x01010101, 0);
}

__m128i Load(const std::uint8_t* at) {
    // Unaligned load and store, since the packet buffers carry no 16-byte alignment.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void Store(std::uint8_t* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

}  // namespace
#endif

// A block is four big-endian words; the whole block is transformed at once where the
// processor can, else word by word.
void PacketScrambler::Scramble(const Key& key, std::uint8_t* blocks, std::size_t count) {
#if defined(__SSE2__)
    // The key words are already native integers and load without a byte swap, while the block is
    // swapped so its words read in network order. XOR with all ones gives NOT, and the 32-bit lane
    // subtraction wraps like the uint32 arithmetic of the other path.
    const __m128i keys = Load(reinterpret_cast<const std::uint8_t*>(key.words.data()));
    const __m128i ones = _mm_set1_epi32(-1);
    for (std::size_t block = 0; block < count; ++block) {
        std::uint8_t* at = blocks + block * kBlock;
        const __m128i plain = SwapWordBytes(Load(at));
        const __m128i mixed = _mm_xor_si128(keys, _mm_xor_si128(plain, ones));
        Store(at, SwapWordBytes(_mm_sub_epi32(mixed, WordSteps())));
    }
#else
    for (std::size_t block = 0; block < count; ++block) {
        std::uint8_t* at = blocks + block * kBlock;
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Example: with k = 0x12345678, w = 0x0000FFFF and i = 1, NOT w = 0xFFFF0000, XOR k
            // gives 0xEDCB5678, and subtracting 0x01010101 gives 0xECCA5577.
            WriteBig(at + 4 * i, (key.words[i] ^ ~ReadBig(at + 4 * i)) - i * 0x01010101U);
        }
    }
#endif
}

void PacketScrambler::Unscramble(const Key& key, std::uint8_t* blocks, std::size_t count) {
#if defined(__SSE2__)
    const __m128i keys = Load(reinterpret_cast<const std::uint8_t*>(key.words.data()));
    const __m128i ones = _mm_set1_epi32(-1);
    for (std::size_t block = 0; block < count; ++block) {
        std::uint8_t* at = blocks + block * kBlock;
        // Undoes the steps in reverse order: t is added back, the key is XORed out, then the word
        // is inverted. For the example above, 0xECCA5577 goes to 0xEDCB5678, then 0xFFFF0000, then
        // 0x0000FFFF.
        const __m128i stepped = _mm_add_epi32(SwapWordBytes(Load(at)), WordSteps());
        Store(at, SwapWordBytes(_mm_xor_si128(_mm_xor_si128(stepped, keys), ones)));
    }
#else
    for (std::size_t block = 0; block < count; ++block) {
        std::uint8_t* at = blocks + block * kBlock;
        for (std::uint32_t i = 0; i < 4; ++i) {
            WriteBig(at + 4 * i, ~((ReadBig(at + 4 * i) + i * 0x01010101U) ^ key.words[i]));
        }
    }
#endif
}

std::optional<std::size_t> PacketScrambler::ScrambleRtp(std::span<const std::uint8_t> packet,
                                                        std::span<std::uint8_t> out) const {
    const std::size_t length = packet.size();
    // A packet that is only a header, or shorter, has no payload to scramble and is refused.
    if (length <= kRtpClear) {
        return std::nullopt;
    }
    // Example: a 172-byte packet has 160 payload bytes, 10 blocks and an area of 172. A 20-byte
    // packet has 8 payload bytes, one block and an area of 28, so out needs 8 scratch bytes past
    // the packet.
    const std::size_t blocks = Blocks(length - kRtpClear);
    const std::size_t area = kRtpClear + blocks * kBlock;
    if (out.size() < area) {
        return std::nullopt;
    }
    std::memcpy(out.data(), packet.data(), length);
    std::memset(out.data() + length, 0, area - length);  // scratch: zeros, never sent
    Scramble(rtp_, out.data() + kRtpClear, blocks);
    // The returned length stays the packet's own. The scrambled scratch bytes are dropped, and the
    // receiver regenerates them.
    return length;
}

std::optional<std::size_t> PacketScrambler::UnscrambleRtp(std::span<const std::uint8_t> packet,
                                                          std::span<std::uint8_t> out) const {
    const std::size_t length = packet.size();
    if (length <= kRtpClear) {
        return std::nullopt;
    }
    const std::size_t blocks = Blocks(length - kRtpClear);
    const std::size_t area = kRtpClear + blocks * kBlock;
    if (out.size() < area) {
        return std::nullopt;
    }
    std::memcpy(out.data(), packet.data(), length);
    // For the 20-byte packet, cut is 8, so bytes 8-15 of the zero block fill out[20..27]: the same
    // bytes the sender scrambled from zeros and did not send.
    const std::size_t cut = (length - kRtpClear) % kBlock;
    if (cut != 0) {
        std::memcpy(out.data() + length, rtp_.zeroBlock.data() + cut, kBlock - cut);
    }
    Unscramble(rtp_, out.data() + kRtpClear, blocks);
    std::size_t result = length;
    // The padding bit is tested only after unscrambling, because the count byte lies in the
    // scrambled area. The bit is then cleared, so the result reads as an unpadded packet.
    if ((out[0] & kPaddingBit) != 0) {
        // The padding count is the packet's last byte; it cannot exceed the payload.
        const std::size_t padding = out[length - 1];
        if (padding == 0 || padding > length - kRtpClear) {
            return std::nullopt;
        }
        out[0] = static_cast<std::uint8_t>(out[0] & ~kPaddingBit);
        result -= padding;
    }
    return result;
}

std::optional<std::size_t> PacketScrambler::ScrambleRtcp(std::span<const std::uint8_t> packet,
                                                         std::span<std::uint8_t> out) const {
    std::size_t length = packet.size();
    if (length <= kRtpClear) {
        return std::nullopt;
    }
    // Example: a 28-byte compound has 20 bytes past the clear 8, a remainder of 4, and so 12 bytes
    // of padding, bringing it to 40 bytes, which is two whole blocks.
    const std::size_t remainder = (length - kRtcpClear) % kBlock;
    const std::size_t padding = remainder == 0 ? 0 : kBlock - remainder;
    if (out.size() < length + padding) {
        return std::nullopt;
    }
    std::memcpy(out.data(), packet.data(), length);
    if (padding != 0) {
        // The padding goes into the last sub-packet so that the compound's length fields still add
        // up to the new total; a compound that does not walk cleanly is refused.
        const std::optional<std::size_t> last = LastSubPacket(out.data(), length, true);
        if (!last) {
            return std::nullopt;
        }
        std::uint8_t* header = out.data() + *last;
        header[0] = static_cast<std::uint8_t>(header[0] | kPaddingBit);
        std::memset(out.data() + length, kPaddingFill, padding - 1);
        // The final byte holds the count (12 in the example), and the last header's length field
        // grows by 12 / 4 = 3 words. The padding is a multiple of 4 because a compound that walks
        // to its end is a multiple of 4 long.
        out[length + padding - 1] = static_cast<std::uint8_t>(padding);
        const std::size_t words =
            static_cast<std::size_t>(header[2] << 8 | header[3]) + padding / 4;
        header[2] = static_cast<std::uint8_t>(words >> 8);
        header[3] = static_cast<std::uint8_t>(words);
        length += padding;
    }
    // After padding, the area past the clear bytes is a whole number of blocks, so no byte beyond
    // the new length is touched.
    Scramble(rtcp_, out.data() + kRtcpClear, (length - kRtcpClear) / kBlock);
    return length;
}

std::optional<std::size_t> PacketScrambler::UnscrambleRtcp(std::span<const std::uint8_t> packet,
                                                           std::span<std::uint8_t> out) const {
    std::size_t length = packet.size();
    // A scrambled compound always has a whole number of blocks after its clear 8 bytes, so any
    // other length is refused before copying.
    if (length <= kRtpClear || (length - kRtcpClear) % kBlock != 0 || out.size() < length) {
        return std::nullopt;
    }
    std::memcpy(out.data(), packet.data(), length);
    Unscramble(rtcp_, out.data() + kRtcpClear, (length - kRtcpClear) / kBlock);
    // The walk is not strict here, because the last sub-packet may carry the padding bit that the
    // sender set.
    const std::optional<std::size_t> last = LastSubPacket(out.data(), length, false);
    if (!last) {
        return std::nullopt;
    }
    std::uint8_t* header = out.data() + *last;
    if ((header[0] & kPaddingBit) != 0) {
        // Padding is whole words after the sub-packet's own 4-byte header.
        const std::size_t padding = out[length - 1];
        const std::size_t bytes = SubPacketBytes(header);
        if (padding == 0 || padding % 4 != 0 || padding > bytes - 4) {
            return std::nullopt;
        }
        // Example: a 20-byte last sub-packet padded by 12 arrives with length field 7. Subtracting
        // 3 words restores 4, and the compound shrinks from 40 to 28 bytes.
        const std::size_t words =
            static_cast<std::size_t>(header[2] << 8 | header[3]) - padding / 4;
        header[2] = static_cast<std::uint8_t>(words >> 8);
        header[3] = static_cast<std::uint8_t>(words);
        header[0] = static_cast<std::uint8_t>(header[0] & ~kPaddingBit);
        length -= padding;
    }
    return length;
}

}  // namespace dialer::media
