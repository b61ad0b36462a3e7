#pragma once

// The scrambling of RTP and RTCP packets on their way to and from the network. It works on
// 16-byte blocks, each read as four 32-bit words in network byte order; the key is a
// 16-character text whose four words are read in little-endian order. With word i of a
// block and t = i * 0x01010101:
//
//   scramble    w' = (k[i] XOR NOT w) - t
//   unscramble  w  = NOT ((w' + t) XOR k[i])
//
// RTP keeps its 12-byte header clear and scrambles whole blocks from byte 12 (the bytes of
// the last block past the packet are not sent). RTCP keeps its first 8 bytes clear; a
// compound packet whose length after those is not a multiple of 16 is first padded in its
// last sub-packet (bytes of 0x11, the last byte the count).
//
// Every function copies the packet into `out` and works there; none allocates. Each gives
// the length of the result, or nothing when the packet is refused or `out` is too small.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dialer::media {

inline constexpr std::string_view kRtpScrambleKey = "Qm7RtpVoxK3p9Z2w";
inline constexpr std::string_view kRtcpScrambleKey = "Ju0AqvcXa7BkX2r9";

class PacketScrambler {
public:
    // Keys of exactly 16 characters.
    PacketScrambler(std::string_view rtpKey = kRtpScrambleKey,
                    std::string_view rtcpKey = kRtcpScrambleKey);

    // Room that `out` needs for a packet of `length` bytes, in every direction.
    static constexpr std::size_t OutputRoom(std::size_t length) { return length + 32; }

    std::optional<std::size_t> ScrambleRtp(std::span<const std::uint8_t> packet,
                                           std::span<std::uint8_t> out) const;
    std::optional<std::size_t> UnscrambleRtp(std::span<const std::uint8_t> packet,
                                             std::span<std::uint8_t> out) const;
    std::optional<std::size_t> ScrambleRtcp(std::span<const std::uint8_t> packet,
                                            std::span<std::uint8_t> out) const;
    std::optional<std::size_t> UnscrambleRtcp(std::span<const std::uint8_t> packet,
                                              std::span<std::uint8_t> out) const;

private:
    struct Key {
        std::array<std::uint32_t, 4> words{};
        // The scrambled form of a block of zero bytes. The sender scrambles zeros past the
        // end of a packet; since a scrambled word's low bytes depend only on the plain
        // word's low bytes, the receiver restores those unsent bytes from this block and
        // unscrambles a cut last word exactly.
        std::array<std::uint8_t, 16> zeroBlock{};
    };
    static Key MakeKey(std::string_view text);
    // Transform `count` blocks of 16 bytes in place.
    static void Scramble(const Key& key, std::uint8_t* blocks, std::size_t count);
    static void Unscramble(const Key& key, std::uint8_t* blocks, std::size_t count);

    Key rtp_;
    Key rtcp_;
};

}  // namespace dialer::media
