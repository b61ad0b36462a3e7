/*
 * Tests of PacketScrambler: RTP keeps its 12-byte header clear and is worked on in whole 16-byte
 * blocks, yet returns its own length, so the output needs room for the last whole block. RTCP
 * keeps its first 8 bytes clear and is padded up to whole blocks, with its padding bit and length
 * field rewritten and restored on the way back. Each test builds packets from seeded random bytes,
 * runs a step through Apply into 0xEE-filled buffers, and checks sizes, refusals and exact round
 * trips; the last test does the same through the engine channel's transform callbacks.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/MediaSession.h"
#include "media/PacketScrambler.h"

namespace dialer::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The low byte of each draw; fixed seeds keep every packet reproducible.
Bytes Random(std::size_t length, std::mt19937& random) {
    Bytes bytes(length);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// A valid RTCP sub-packet of `bytes` bytes (a multiple of 4).
Bytes RtcpSubPacket(std::size_t bytes, std::uint8_t type, std::mt19937& random) {
    Bytes packet = Random(bytes, random);
    packet[0] = 0x81;
    packet[1] = type;
    packet[2] = static_cast<std::uint8_t>((bytes / 4 - 1) >> 8);
    packet[3] = static_cast<std::uint8_t>(bytes / 4 - 1);
    return packet;
}

class Scrambling : public testing::Test {
protected:
    // Takes any of the four steps as a pointer to member. Bytes left at 0xEE show what a step did
    // not write; a refusal gives nullopt, success the output trimmed to the reported length.
    std::optional<Bytes> Apply(std::optional<std::size_t> (PacketScrambler::*step)(
                                   std::span<const std::uint8_t>, std::span<std::uint8_t>) const,
                               const Bytes& packet) {
        Bytes out(PacketScrambler::OutputRoom(packet.size()), 0xEE);
        const auto length = (scrambler_.*step)(packet, out);
        if (!length) {
            return std::nullopt;
        }
        out.resize(*length);
        return out;
    }

    PacketScrambler scrambler_;
    std::mt19937 random_{2024};
};

TEST_F(Scrambling, RtpOfTwelveBytesIsRefusedAndThirteenScramblesOneBlock) {
    std::mt19937 random(1);
    // Twelve bytes are a bare header with nothing to scramble, so both directions refuse.
    EXPECT_FALSE(Apply(&PacketScrambler::ScrambleRtp, Random(12, random)));
    EXPECT_FALSE(Apply(&PacketScrambler::UnscrambleRtp, Random(12, random)));

    const Bytes packet = Random(13, random);
    // 28 = the 12-byte header plus one 16-byte block, enough room for a 13-byte packet.
    Bytes out(28, 0xEE);
    const auto length = scrambler_.ScrambleRtp(packet, out);
    ASSERT_EQ(length, 13u);
    EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 12, out.begin()))
        << "the header stays clear";
    EXPECT_NE(out[12], packet[12]);
    // The last byte of the block is written even though the packet ends at byte 12.
    EXPECT_NE(out[27], 0xEE) << "a whole block was worked on";
    Bytes tooSmall(27);
    // 27 bytes cannot hold the whole block, so the step refuses rather than write part of it.
    EXPECT_FALSE(scrambler_.ScrambleRtp(packet, tooSmall)) << "no room for the whole block";
}

TEST_F(Scrambling, MatchesTheWordFormulaWithTheKeyReadLittleEndian) {
    // An all-zero payload makes each scrambled word depend only on the key; the word is stored
    // big-endian, so byte 12 is its high byte and byte 15 its low byte.
    Bytes packet(28, 0);
    packet[0] = 0x80;
    const auto scrambled = Apply(&PacketScrambler::ScrambleRtp, packet);
    ASSERT_TRUE(scrambled);
    // Word 0 of the first block: k[0] XOR NOT 0 - 0, k[0] = "Qm7R" little-endian.
    const std::uint32_t k0 =
        'Q' | ('m' << 8) | ('7' << 16) | (static_cast<std::uint32_t>('R') << 24);
    const std::uint32_t word0 = k0 ^ 0xFFFFFFFFu;
    EXPECT_EQ((*scrambled)[12], word0 >> 24);
    EXPECT_EQ((*scrambled)[15], word0 & 0xFF);
    // Word 1: k[1] XOR NOT 0 - 0x01010101, k[1] = "tpVo".
    const std::uint32_t k1 =
        't' | ('p' << 8) | ('V' << 16) | (static_cast<std::uint32_t>('o') << 24);
    const std::uint32_t word1 = (k1 ^ 0xFFFFFFFFu) - 0x01010101u;
    EXPECT_EQ((*scrambled)[16], word1 >> 24);
    EXPECT_EQ((*scrambled)[19], word1 & 0xFF);
}

TEST_F(Scrambling, RtpRoundTripsAtEveryLengthExactly) {
    // Every length from 13 to 600, eight random packets each, covers every remainder modulo 16.
    for (std::size_t length = 13; length <= 600; ++length) {
        for (int sample = 0; sample < 8; ++sample) {
            Bytes packet = Random(length, random_);
            packet[0] = 0x80;  // no padding
            const auto scrambled = Apply(&PacketScrambler::ScrambleRtp, packet);
            ASSERT_TRUE(scrambled);
            // Scrambled RTP keeps its length exactly; nothing is padded.
            ASSERT_EQ(scrambled->size(), length);
            const auto restored = Apply(&PacketScrambler::UnscrambleRtp, *scrambled);
            ASSERT_TRUE(restored);
            ASSERT_EQ(*restored, packet) << "length " << length;
        }
    }
}

TEST_F(Scrambling, RtpPaddingIsRemovedOnReceiptAndRefusedWhenImpossible) {
    Bytes packet = Random(40, random_);
    // 0xA0 sets the padding bit, and the last byte claims 5 bytes of padding.
    packet[0] = 0xA0;
    packet.back() = 5;
    const auto restored =
        Apply(&PacketScrambler::UnscrambleRtp, *Apply(&PacketScrambler::ScrambleRtp, packet));
    ASSERT_TRUE(restored);
    // 40 − 5 = 35 bytes remain, and the padding bit is cleared, leaving 0x80.
    EXPECT_EQ(restored->size(), 35u);
    EXPECT_EQ((*restored)[0], 0x80);
    // A count of 0, or one past the 28 payload bytes (29, 255), cannot be removed, so unscrambling
    // refuses.
    for (const int count : {0, 29, 255}) {
        packet.back() = static_cast<std::uint8_t>(count);
        EXPECT_FALSE(
            Apply(&PacketScrambler::UnscrambleRtp, *Apply(&PacketScrambler::ScrambleRtp, packet)))
            << "padding count " << count;
    }
}

TEST_F(Scrambling, RtcpOfEightPlusWholeBlocksIsNotPadded) {
    // 8 + 32 bytes are the clear header plus exactly two blocks, so nothing is added.
    const Bytes packet = RtcpSubPacket(8 + 32, 200, random_);
    const auto scrambled = Apply(&PacketScrambler::ScrambleRtcp, packet);
    ASSERT_TRUE(scrambled);
    EXPECT_EQ(scrambled->size(), 40u);
    EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 8, scrambled->begin()));
    EXPECT_EQ(Apply(&PacketScrambler::UnscrambleRtcp, *scrambled), packet);
}

TEST_F(Scrambling, ARtcpPacketOfTwentyEightBytesGetsTwelveBytesOfPadding) {
    // The 20 bytes past the header round up to 32, so 12 bytes of padding make 40.
    const Bytes packet = RtcpSubPacket(28, 201, random_);
    Bytes out(64, 0xEE);
    const auto length = scrambler_.ScrambleRtcp(packet, out);
    ASSERT_EQ(length, 40u);
    EXPECT_EQ(out[0], 0x81 | 0x20) << "padding bit set";
    // 40 bytes are 10 words, so the length field becomes 9.
    EXPECT_EQ(out[3], 9) << "length field 6 grows to 9";
    // Unscramble the two blocks in place to look at the padding.
    const auto plain =
        Apply(&PacketScrambler::UnscrambleRtcp, Bytes(out.begin(), out.begin() + 40));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, packet) << "padding removed, field and bit restored";
    // The padding itself, seen by unscrambling without the removal: eleven 0x11, then 12.
    Bytes unpadded = Bytes(out.begin(), out.begin() + 40);
    // A second default-constructed scrambler is enough to undo the first one's work.
    PacketScrambler plainKeys;
    Bytes view(64);
    // Clearing the padding bit makes unscrambling keep the padding bytes, so they can be inspected
    // in place.
    unpadded[0] = static_cast<std::uint8_t>(unpadded[0] & ~0x20);  // keep the padding
    const auto kept = plainKeys.UnscrambleRtcp(unpadded, view);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 40u);
    // Filler bytes up to the last, which holds the padding count of 12.
    EXPECT_EQ(Bytes(view.begin() + 28, view.begin() + 39), Bytes(11, 0x11));
    EXPECT_EQ(view[39], 12);
}

TEST_F(Scrambling, CompoundRtcpRoundTripsAndBrokenOnesAreRefused) {
    for (int round = 0; round < 200; ++round) {
        Bytes packet;
        const int parts = 1 + round % 4;
        for (int part = 0; part < parts; ++part) {
            // Sub-packets of 8 to 84 bytes, one to four per compound packet, with types 200
            // onward.
            const Bytes sub = RtcpSubPacket(4 * (2 + random_() % 20),
                                            static_cast<std::uint8_t>(200 + part), random_);
            packet.insert(packet.end(), sub.begin(), sub.end());
        }
        // Packets of 12 bytes or fewer are skipped as too short for this check.
        if (packet.size() <= 12) {
            continue;
        }
        const auto scrambled = Apply(&PacketScrambler::ScrambleRtcp, packet);
        ASSERT_TRUE(scrambled);
        // Scrambled RTCP is always 8 clear bytes plus whole blocks.
        EXPECT_EQ((scrambled->size() - 8) % 16, 0u);
        EXPECT_EQ(Apply(&PacketScrambler::UnscrambleRtcp, *scrambled), packet) << "round " << round;
    }
    Bytes overrun = RtcpSubPacket(28, 200, random_);
    // 21 words are 84 bytes, far past the 28 given, so scrambling refuses.
    overrun[3] = 20;  // claims 84 bytes
    EXPECT_FALSE(Apply(&PacketScrambler::ScrambleRtcp, overrun));
    Bytes version1 = RtcpSubPacket(28, 200, random_);
    // The top two bits, 01, give version 1, which is refused.
    version1[0] = 0x41;
    EXPECT_FALSE(Apply(&PacketScrambler::ScrambleRtcp, version1));
    Bytes padded = RtcpSubPacket(28, 200, random_);
    padded[0] |= 0x20;
    EXPECT_FALSE(Apply(&PacketScrambler::ScrambleRtcp, padded)) << "already padded";
    EXPECT_FALSE(Apply(&PacketScrambler::UnscrambleRtcp, Random(12, random_)));
    // 30 − 8 = 22 is not a multiple of 16, so it is refused.
    EXPECT_FALSE(Apply(&PacketScrambler::UnscrambleRtcp, Random(30, random_))) << "not 8 + 16m";
}

TEST(TransformCallbacks, LeaveForeignChannelsAndKindsUntouchedAndCheckRoom) {
    EngineChannel channel;
    channel.channelId = 7;
    std::mt19937 random(3);
    Bytes packet = Random(60, random);
    packet[0] = 0x80;
    Bytes out(128, 0xEE);
    int length = -1;
    // A different channel id (8) or another value of the third argument (2, −1) returns 0, leaves
    // length at −1 and writes nothing.
    EXPECT_EQ(
        EngineChannel::SendTransform(&channel, 8, 0, packet.data(), 60, out.data(), 128, &length),
        0);
    EXPECT_EQ(
        EngineChannel::SendTransform(&channel, 7, 2, packet.data(), 60, out.data(), 128, &length),
        0);
    EXPECT_EQ(EngineChannel::ReceiveTransform(&channel, 7, -1, packet.data(), 60, out.data(), 128,
                                              &length),
              0);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(out, Bytes(128, 0xEE)) << "nothing written";
    // 61 bytes need 12 + 4 × 16 = 76 bytes of room, more than the 72 given, so the transform
    // refuses.
    EXPECT_EQ(
        EngineChannel::SendTransform(&channel, 7, 0, packet.data(), 61, out.data(), 72, &length), 0)
        << "no room for the last whole block";

    // 60 bytes are the header plus three whole blocks; the transform returns 1 and keeps the
    // length at 60.
    ASSERT_EQ(
        EngineChannel::SendTransform(&channel, 7, 0, packet.data(), 60, out.data(), 128, &length),
        1);
    ASSERT_EQ(length, 60);
    Bytes back(128);
    int backLength = 0;
    ASSERT_EQ(EngineChannel::ReceiveTransform(&channel, 7, 0, out.data(), length, back.data(), 128,
                                              &backLength),
              1);
    // Receiving undoes sending exactly for this channel.
    EXPECT_EQ(Bytes(back.begin(), back.begin() + backLength), packet);
}

}  // namespace
}  // namespace dialer::media
