/*
 * Checks the RTP writer and reader, the four-byte telephone-event payload, and the RTCP sender
 * report and BYE by round trip. Hand-built packets are used to check that malformed input is
 * rejected. Each Read call returns an empty optional on rejection, and each Write call returns the
 * byte length written, or 0 when the buffer is too small.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Rtp.h"

namespace dialer::mediaengine {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Rtp, WritesAndReadsBackAHeaderAndPayload) {
    const Bytes payload = {1, 2, 3, 4, 5};
    RtpHeader header{true, 18, 0xFFFF, 0x12345678, 0xCAFEBABE};
    Bytes packet(64);
    // 12 header bytes + 5 payload bytes = 17.
    const std::size_t length = WriteRtp(header, payload, packet);
    ASSERT_EQ(length, 17u);
    // 0x80 is version 2 with no padding, extension or CSRCs. The second byte carries the marker in
    // its top bit above payload type 18.
    EXPECT_EQ(packet[0], 0x80);
    EXPECT_EQ(packet[1], 0x80 | 18);
    const auto read = ReadRtp(std::span(packet.data(), length));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->header.marker);
    EXPECT_EQ(read->header.payloadType, 18);
    EXPECT_EQ(read->header.sequence, 0xFFFF);
    EXPECT_EQ(read->header.timestamp, 0x12345678u);
    EXPECT_EQ(read->header.ssrc, 0xCAFEBABEu);
    EXPECT_EQ(Bytes(read->payload.begin(), read->payload.end()), payload);
    // Sixteen bytes are one short of the 17 needed, so nothing is written.
    EXPECT_EQ(WriteRtp(header, payload, std::span(packet.data(), 16)), 0u) << "too small";
}

TEST(Rtp, ReadsCsrcsExtensionsAndPaddingAndRejectsWhatRunsPastTheEnd) {
    struct Case {
        const char* name;
        Bytes packet;
        std::optional<std::size_t> payloadBytes;
    };
    // A minimal version-2 header with sequence 1, timestamp 2 and SSRC 3. `with` replaces its
    // first byte and appends the rest.
    const Bytes header = {0x80, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    auto with = [&](std::uint8_t first, Bytes rest) {
        Bytes packet = header;
        packet[0] = first;
        packet.insert(packet.end(), rest.begin(), rest.end());
        return packet;
    };
    // Traces: 0x81 declares one CSRC, which takes {9,9,9,9} and leaves 2 payload bytes, while 0x8F
    // claims 15 CSRCs (60 bytes) but only 4 follow. With 0x90, the 0xBEDE extension of length 1
    // word takes 4 bytes and leaves 1, while length 9 (36 bytes) overruns. With 0xA0, the last
    // byte counts padding including itself: 3 leaves 2 of 5 bytes, 0 is rejected, and 9 exceeds
    // the payload.
    const std::vector<Case> cases = {
        {"header only", header, 0},
        {"eleven bytes", Bytes(header.begin(), header.end() - 1), std::nullopt},
        {"version 1", with(0x40, {1, 2}), std::nullopt},
        {"one CSRC", with(0x81, {9, 9, 9, 9, 7, 7}), 2},
        {"CSRC count past the end", with(0x8F, {1, 2, 3, 4}), std::nullopt},
        {"extension", with(0x90, {0xBE, 0xDE, 0, 1, 5, 5, 5, 5, 7}), 1},
        {"extension past the end", with(0x90, {0xBE, 0xDE, 0, 9, 5, 5, 5, 5}), std::nullopt},
        {"cut extension header", with(0x90, {0xBE}), std::nullopt},
        {"padding", with(0xA0, {7, 7, 0, 0, 3}), 2},
        {"padding of zero", with(0xA0, {7, 7, 0}), std::nullopt},
        {"padding past the payload", with(0xA0, {7, 9}), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = ReadRtp(c.packet);
        ASSERT_EQ(read.has_value(), c.payloadBytes.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->payload.size(), *c.payloadBytes) << c.name;
        }
    }
}

TEST(Rtp, TelephoneEventsCarryTheKeyEndFlagAndDuration) {
    const TelephoneEvent event{11, true, 10, 960};
    const auto payload = WriteTelephoneEvent(event);
    // Byte 0 is the event, 0x8A sets the end bit above 10 in the low bits, and 0x03C0 is 960 in
    // big-endian order.
    EXPECT_EQ(payload, (std::array<std::uint8_t, 4>{11, 0x8A, 0x03, 0xC0}));
    const auto read = ReadTelephoneEvent(payload);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->event, 11);
    EXPECT_TRUE(read->end);
    EXPECT_EQ(read->duration, 960);
    EXPECT_FALSE(ReadTelephoneEvent(std::span(payload.data(), 3)));
    // Each key's index in this string is its event number, so '*' is 10 and '#' is 11.
    const std::string keys = "0123456789*#ABCDF";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(EventOfKey(keys[i]), i);
        EXPECT_EQ(KeyOfEvent(static_cast<std::uint8_t>(i)), keys[i]);
    }
    EXPECT_FALSE(EventOfKey('x'));
    EXPECT_FALSE(EventOfKey('\x11'));
}

TEST(Rtcp, SenderReportWithReportBlockAndCnameReadsBack) {
    // The report block's negative cumulative loss and a highest sequence above 16 bits must both
    // survive the round trip.
    SenderInfo sender{0x0102030405060708ULL, 1000, 17, 4000};
    ReportBlock block;
    block.ssrc = 0xAAAA;
    block.fractionLost = 25;
    block.cumulativeLost = -2;
    block.highestSequence = 70000;
    block.jitter = 33;
    block.lastSenderReport = 0x03040506;
    block.delaySinceLastSenderReport = 65536;
    Bytes packet(256);
    const std::size_t length = WriteSenderReport(0xBBBB, sender, block, "dialer-0000bbbb", packet);
    // More than 52 bytes, because a 28-byte sender report plus one 24-byte block must still be
    // followed by the SDES with the CNAME. The total stays a multiple of four.
    ASSERT_GT(length, 52u);
    EXPECT_EQ(length % 4, 0u);
    const auto summary = ReadRtcp(std::span(packet.data(), length), 0xAAAA);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->senderSsrc, 0xBBBBu);
    ASSERT_TRUE(summary->sender);
    EXPECT_EQ(summary->sender->ntpTime, sender.ntpTime);
    EXPECT_EQ(summary->sender->packetCount, 17u);
    ASSERT_TRUE(summary->reportAboutUs);
    EXPECT_EQ(summary->reportAboutUs->fractionLost, 25);
    EXPECT_EQ(summary->reportAboutUs->cumulativeLost, -2);
    EXPECT_EQ(summary->reportAboutUs->highestSequence, 70000u);
    EXPECT_FALSE(summary->bye);
    // The same block is not reported when the reader's own SSRC does not match the block's.
    EXPECT_FALSE(ReadRtcp(std::span(packet.data(), length), 0xCCCC)->reportAboutUs);

    const std::size_t bye = WriteBye(0xBBBB, packet);
    ASSERT_EQ(bye, 16u);
    EXPECT_TRUE(ReadRtcp(std::span(packet.data(), bye), 0)->bye);
}

TEST(Rtcp, RejectsBrokenCompoundPackets) {
    Bytes packet(256);
    // A sender report with no report block and a one-character CNAME, as a valid baseline for the
    // corruptions below.
    const std::size_t length = WriteSenderReport(1, SenderInfo{}, std::nullopt, "x", packet);
    packet.resize(length);
    EXPECT_TRUE(ReadRtcp(packet, 0));
    Bytes cut(packet.begin(), packet.end() - 4);
    EXPECT_FALSE(ReadRtcp(cut, 0)) << "the SDES runs past the end";
    Bytes wrongVersion = packet;
    wrongVersion[0] = 0x40;
    EXPECT_FALSE(ReadRtcp(wrongVersion, 0));
    Bytes tooManyBlocks = packet;
    // The low five bits of byte 0 give the report count, and five blocks do not fit in the packet.
    tooManyBlocks[0] = 0x85;  // claims five report blocks
    EXPECT_FALSE(ReadRtcp(tooManyBlocks, 0));
    Bytes trailing = packet;
    trailing.push_back(0x80);
    EXPECT_FALSE(ReadRtcp(trailing, 0)) << "a partial header at the end";
    EXPECT_FALSE(ReadRtcp(Bytes{}, 0));
}

}  // namespace
}  // namespace dialer::mediaengine
