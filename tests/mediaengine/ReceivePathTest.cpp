/*
 * Tests the receive path by feeding it RTP packets of a 1 kHz µ-law tone through OnRtp and pulling
 * audio from Playout in 10 ms ticks of 8 kHz samples. The results are judged by peak levels and by
 * Stats and MakeReport. The fixture builds one ReceivePath from kSettings and gives it the first
 * built-in codec before any packet arrives. Run delivers each 60 ms packet at the start of its own
 * six ticks. PlayLate instead delivers each packet a chosen number of ticks into its slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Codec.h"
#include "ReceivePath.h"

namespace dialer::mediaengine {
namespace {

using Clock = ReceivePath::Clock;
using Bytes = std::vector<std::uint8_t>;

// The tests pair a second field of 1 here with "an adaptive delay" and a second field of 0
// (kFixed) with a fixed one.
constexpr TSVoiceDecodeSettings kSettings{2000, 1, 1, {0, 0}};

// The phase is taken from the RTP timestamp plus the sample index, so consecutive packets continue
// one sine without a jump. For example, packet 1 (timestamp 480) starts at phase 2π·1000·480/8000
// = 2π·60.
Bytes UlawPacket(std::uint16_t sequence, std::uint32_t timestamp, std::size_t samples, int peak) {
    Bytes payload(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double phase =
            2 * std::numbers::pi * 1000 * static_cast<double>(timestamp + i) / 8000;
        payload[i] = LinearToUlaw(static_cast<std::int16_t>(peak * std::sin(phase)));
    }
    // Twelve bytes hold a header with no CSRCs, followed by one µ-law byte per sample; payload
    // type 0 and SSRC 42 are what the tests expect back from Stats.
    Bytes packet(12 + samples);
    WriteRtp(RtpHeader{false, 0, sequence, timestamp, 42}, payload, packet);
    return packet;
}

// Works in double so that -32768 yields 32768 instead of overflowing a 16-bit negation.
double Peak(std::span<const std::int16_t> samples) {
    double peak = 0;
    for (const std::int16_t sample : samples) {
        peak = std::max(peak, std::abs(static_cast<double>(sample)));
    }
    return peak;
}

class ReceivePathTest : public testing::Test {
protected:
    ReceivePathTest() : codecs_(BuiltinCodecs()), path_(kSettings) {
        path_.SetCodec(codecs_[0].get());
    }

    // Plays `ticks` ticks of 10 ms, delivering packets of 60 ms just before they are due.
    std::vector<std::int16_t> Run(int packets, const std::function<bool(int)>& deliver) {
        std::vector<std::int16_t> played;
        // Time starts at the clock's epoch and advances only by the 10 ms per tick below, so
        // arrival and playout times are exact.
        Clock::time_point now{};
        for (int packet = 0; packet < packets; ++packet) {
            if (deliver(packet)) {
                // Each packet carries 480 samples (60 ms) with a timestamp of packet·480, so the
                // timestamps tile the stream with no gaps.
                path_.OnRtp(UlawPacket(static_cast<std::uint16_t>(packet),
                                       static_cast<std::uint32_t>(packet) * 480, 480, 8000),
                            now);
            }
            for (int tick = 0; tick < 6; ++tick) {
                std::array<std::int16_t, kTickSamples> out{};
                path_.Playout(out, now);
                played.insert(played.end(), out.begin(), out.end());
                now += std::chrono::milliseconds(10);
            }
        }
        return played;
    }

    std::vector<std::unique_ptr<CodecType>> codecs_;
    ReceivePath path_;
};

TEST_F(ReceivePathTest, PlaysSilenceUntilTheFirstPacketAndThenTheStream) {
    std::array<std::int16_t, kTickSamples> out{};
    // Called before any packet and without a time argument, Playout must still fill the tick, here
    // with silence.
    path_.Playout(out);
    EXPECT_EQ(Peak(out), 0);
    const auto played = Run(30, [](int) { return true; });
    // Samples 4000 to 7999 (0.5 s to 1 s in) lie past any start-up delay, so the full 8000-peak
    // tone must be heard there.
    EXPECT_GT(Peak(std::span(played).subspan(4000, 4000)), 7000);
    const ReceiveStats stats = path_.Stats();
    EXPECT_EQ(stats.packets, 30u);
    EXPECT_EQ(stats.dropped, 0u);
    EXPECT_GE(stats.decodedFrames, 150u);
    EXPECT_EQ(stats.remoteSsrc, 42u);
}

TEST_F(ReceivePathTest, ConcealsALostPacketWithoutAGap) {
    // Packet 15 never arrives. Every 80-sample window from 0.2 s on must still carry tone, apart
    // from the final 60 ms, which are left out of the check.
    const auto played = Run(30, [](int packet) { return packet != 15; });
    // No 10 ms stretch after the start falls silent.
    for (std::size_t at = 1600; at + 80 <= played.size() - 480; at += 80) {
        EXPECT_GT(Peak(std::span(played).subspan(at, 80)), 1000) << "at sample " << at;
    }
    EXPECT_GT(path_.Stats().concealedFrames, 0u);
}

// Plays `packets` packets of 60 ms, 10 ms at a time; packet n arrives lateTicks(n) ticks
// after it is due.
std::pair<std::vector<std::int16_t>, ReceiveStats> PlayLate(
    const TSVoiceDecodeSettings& settings, int packets, const std::function<int(int)>& lateTicks) {
    const auto codecs = BuiltinCodecs();
    ReceivePath path(settings);
    path.SetCodec(codecs[0].get());
    std::vector<std::int16_t> played;
    Clock::time_point now{};
    for (int packet = 0; packet < packets; ++packet) {
        // The packet is built once per slot and handed over at tick lateTicks(n). A value of 6 or
        // more means it is never delivered.
        const auto rtp = UlawPacket(static_cast<std::uint16_t>(packet),
                                    static_cast<std::uint32_t>(packet) * 480, 480, 8000);
        for (int tick = 0; tick < 6; ++tick) {
            if (tick == lateTicks(packet)) {
                path.OnRtp(rtp, now);
            }
            std::array<std::int16_t, kTickSamples> out{};
            path.Playout(out, now);
            played.insert(played.end(), out.begin(), out.end());
            now += std::chrono::milliseconds(10);
        }
    }
    return {played, path.Stats()};
}

// A packet that comes after its first 20 ms were due: those were concealed, the rest plays
// in its place, and the stream stays on time.
TEST(ReceivePathLateTest, PlaysTheRestOfALatePacketInPlace) {
    constexpr TSVoiceDecodeSettings kFixed{2000, 0, 1, {0, 0}};
    const auto [onTime, onTimeStats] = PlayLate(kFixed, 20, [](int) { return 0; });
    const auto [late, lateStats] =
        PlayLate(kFixed, 20, [](int packet) { return packet == 15 ? 2 : 0; });
    // Packet 15's slot starts at sample 15·480 = 7200, and up to there the late run must match the
    // on-time run sample for sample.
    constexpr std::size_t kDue = 15 * 480;
    EXPECT_TRUE(std::equal(late.begin(), late.begin() + kDue, onTime.begin()));
    // The first 5 ms after the concealment blend into the stream.
    const std::size_t resumed = kDue + 2 * kTickSamples + 40;
    EXPECT_TRUE(std::equal(late.begin() + resumed, late.end(), onTime.begin() + resumed));
    EXPECT_EQ(lateStats.concealedFrames, 2u);
    EXPECT_EQ(lateStats.decodedFrames, onTimeStats.decodedFrames - 2);
}

// Every fifth packet comes 20 ms late. An adaptive delay grows once, by concealment rather
// than silence, and then has them in time; a fixed one conceals the start of each.
TEST(ReceivePathLateTest, AnAdaptiveDelayGrowsToTakeLatePacketsInTime) {
    // Packets 4, 9, 14 and so on arrive 20 ms late, which makes 12 of the 60 packets.
    const auto fifthLate = [](int packet) { return packet % 5 == 4 ? 2 : 0; };
    const auto [adaptive, adaptiveStats] =
        PlayLate(TSVoiceDecodeSettings{2000, 1, 1, {0, 0}}, 60, fifthLate);
    for (std::size_t at = 480; at + 80 <= adaptive.size(); at += 80) {
        EXPECT_GT(Peak(std::span(adaptive).subspan(at, 80)), 1000) << "at sample " << at;
    }
    EXPECT_LE(adaptiveStats.concealedFrames, 6u);
    const auto fixedStats =
        PlayLate(TSVoiceDecodeSettings{2000, 0, 1, {0, 0}}, 60, fifthLate).second;
    // At least two concealed frames for at least 11 of the 12 late packets.
    EXPECT_GE(fixedStats.concealedFrames, 2u * 11);
}

// A pile of packets beyond the longest delay (a burst after the network stalled) is dropped:
// what follows is heard at once, not after the pile.
TEST(ReceivePathBacklogTest, DropsABacklogBeyondTheLongestDelay) {
    const auto codecs = BuiltinCodecs();
    ReceivePath path(TSVoiceDecodeSettings{500, 1, 1, {0, 0}});
    path.SetCodec(codecs[0].get());
    // All forty packets arrive at the same instant with zero amplitude, a pile that would take 240
    // ticks to play out in order.
    constexpr int kPile = 40;  // 2.4 s of silence at once
    for (int packet = 0; packet < kPile; ++packet) {
        path.OnRtp(UlawPacket(static_cast<std::uint16_t>(packet),
                              static_cast<std::uint32_t>(packet) * 480, 480, 0),
                   Clock::time_point{});
    }
    int heardAfterTicks = -1;
    for (int tick = 0; tick < 60 && heardAfterTicks < 0; ++tick) {
        // Tone packets follow the pile in sequence, one every six ticks.
        if (tick % 6 == 0) {  // then a tone, in time
            const int packet = kPile + tick / 6;
            path.OnRtp(UlawPacket(static_cast<std::uint16_t>(packet),
                                  static_cast<std::uint32_t>(packet) * 480, 480, 8000),
                       Clock::time_point{});
        }
        std::array<std::int16_t, kTickSamples> out{};
        path.Playout(out);
        if (Peak(out) > 4000) {
            heardAfterTicks = tick;
        }
    }
    EXPECT_GE(heardAfterTicks, 0);
    // Within 18 ticks (180 ms), far sooner than the 240 ticks the pile would take.
    EXPECT_LE(heardAfterTicks, 18);
}

TEST_F(ReceivePathTest, ReportsLossesAndTelephoneEventsAndDropsOtherPayloadTypes) {
    Run(10, [](int packet) { return packet != 3 && packet != 4; });
    const auto report = path_.MakeReport(Clock::time_point{});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ssrc, 42u);
    EXPECT_EQ(report->cumulativeLost, 2);
    EXPECT_EQ(report->highestSequence, 9u);
    // Two of the ten expected packets were lost, given in 1/256 units: 512/10 = 51 in integer
    // division.
    EXPECT_EQ(report->fractionLost, 2 * 256 / 10);

    // Event numbers 10 and 11 are the keys '*' and '#'. A repeated timestamp counts as the same
    // event, so five packets give three keys.
    for (const int key : {5, 5, 10, 10, 11}) {  // updates of one event share a timestamp
        const auto event =
            WriteTelephoneEvent(TelephoneEvent{static_cast<std::uint8_t>(key), false, 10, 160});
        // Twelve header bytes plus the four-byte event payload.
        Bytes packet(16);
        WriteRtp(RtpHeader{false, 101, 20, 1000u * static_cast<std::uint32_t>(key), 42}, event,
                 packet);
        path_.OnRtp(packet, Clock::time_point{});
    }
    EXPECT_EQ(path_.Stats().events, "5*#");

    Bytes other(40);
    // Payload type 8 is not expected here, so the packet is counted as dropped instead of being
    // decoded.
    WriteRtp(RtpHeader{false, 8, 30, 0, 42}, Bytes(28, 0xD5), other);
    const auto dropped = path_.Stats().dropped;
    path_.OnRtp(other, Clock::time_point{});
    // Two bytes are too short for an RTP header, which is the second drop.
    path_.OnRtp(Bytes{0x80, 0}, Clock::time_point{});
    EXPECT_EQ(path_.Stats().dropped, dropped + 2);
}

TEST_F(ReceivePathTest, TakesANewSourceOnlyAfterTwoPacketsInSequence) {
    Run(5, [](int) { return true; });
    auto stray = UlawPacket(100, 5000, 80, 8000);
    // Byte 11 is the low byte of the SSRC field, so this turns 42 into 43.
    stray[11] = 43;  // another SSRC
    path_.OnRtp(stray, Clock::time_point{});
    EXPECT_EQ(path_.Stats().remoteSsrc, 42u) << "one stray packet changes nothing";
    // Sequence 101 and timestamp 5080 follow directly on the stray packet (5000 + 80 samples),
    // which is what lets the new source take over.
    auto next = UlawPacket(101, 5080, 80, 8000);
    next[11] = 43;
    path_.OnRtp(next, Clock::time_point{});
    EXPECT_EQ(path_.Stats().remoteSsrc, 43u);
}

}  // namespace
}  // namespace dialer::mediaengine
