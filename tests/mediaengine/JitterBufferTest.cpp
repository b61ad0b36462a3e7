#include "JitterBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace dialer::mediaengine {
namespace {

using Take = JitterBuffer::Take;

constexpr std::uint32_t kStep = 80;     // 10 ms frames at 8 kHz
constexpr std::uint32_t kPacket = 480;  // 60 ms packets

// A payload that tells which packet it is.
std::vector<std::uint8_t> Payload(std::uint32_t timestamp) {
    return {static_cast<std::uint8_t>(timestamp), static_cast<std::uint8_t>(timestamp >> 8),
            static_cast<std::uint8_t>(timestamp >> 16), static_cast<std::uint8_t>(timestamp >> 24)};
}

// Arrival times matter only to the delay's adaptation.
bool Put(JitterBuffer& buffer, std::uint32_t timestamp, std::uint32_t arrival = 0) {
    return buffer.Put(Payload(timestamp), timestamp, kPacket, 7, arrival);
}

struct OrderCase {
    const char* name;
    std::vector<std::uint32_t> arrivals;
    std::vector<std::uint32_t> played;
};

TEST(JitterBuffer, PlaysPacketsInTimestampOrderOnceEach) {
    constexpr std::uint32_t kNearWrap = 0xFFFFFFFFu - 2 * kPacket + 1;
    const OrderCase cases[] = {
        {"in order", {0, 480, 960}, {0, 480, 960}},
        {"reordered", {480, 0, 1440, 960}, {0, 480, 960, 1440}},
        {"duplicates", {0, 0, 480, 960, 480}, {0, 480, 960}},
        {"across the wrap",
         {kNearWrap, kNearWrap + 480, kNearWrap + 960, kNearWrap + 1440},
         {kNearWrap, kNearWrap + 480, kNearWrap + 960, kNearWrap + 1440}},
        {"reordered across the wrap",
         {kNearWrap + 960, kNearWrap, kNearWrap + 480},
         {kNearWrap, kNearWrap + 480, kNearWrap + 960}},
    };
    for (const OrderCase& test : cases) {
        SCOPED_TRACE(test.name);
        JitterBuffer buffer;
        buffer.Configure(kStep, 8, 16);
        std::size_t stored = 0;
        for (const std::uint32_t timestamp : test.arrivals) {
            stored += Put(buffer, timestamp) ? 1u : 0u;
        }
        EXPECT_EQ(stored, test.played.size()) << "duplicates are refused";
        EXPECT_EQ(buffer.Backlog(), test.played.back() - test.played.front() + kPacket);
        std::vector<std::uint32_t> played;
        JitterBuffer::Taken taken;
        while (buffer.Next(kPacket, false, taken, 0) == Take::kPacket) {
            ASSERT_EQ(taken.payload.size(), 4u);
            EXPECT_EQ(taken.payload[0], static_cast<std::uint8_t>(taken.timestamp));
            EXPECT_EQ(taken.offset, 0);
            EXPECT_EQ(taken.user, 7u);
            played.push_back(taken.timestamp);
        }
        EXPECT_EQ(played, test.played);
    }
}

TEST(JitterBuffer, ALatePacketPlaysItsRestAndOneWhollyPastIsDropped) {
    JitterBuffer buffer;
    buffer.Configure(kStep, 8, 16);
    JitterBuffer::Taken taken;
    EXPECT_EQ(buffer.Next(kStep, false, taken, 0), Take::kMissing) << "nothing yet";
    ASSERT_TRUE(Put(buffer, 1000));
    ASSERT_EQ(buffer.Next(kPacket, false, taken, 0), Take::kPacket);
    // The next packet is missing for two frames: they are concealed.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(buffer.Next(kStep, false, taken, 0), Take::kMissing);
        EXPECT_EQ(taken.span, kStep);
    }
    EXPECT_TRUE(Put(buffer, 1480)) << "late, but part of it is still to come";
    ASSERT_EQ(buffer.Next(kStep, false, taken, 0), Take::kPacket);
    EXPECT_EQ(taken.timestamp, 1480u);
    EXPECT_EQ(taken.offset, -static_cast<std::int32_t>(2 * kStep));
    EXPECT_FALSE(Put(buffer, 1000)) << "wholly past";
    EXPECT_TRUE(Put(buffer, 1960));
}

TEST(JitterBuffer, RefusesWhatDoesNotFitAndHasRoomAgainAfterATake) {
    JitterBuffer buffer;
    buffer.Configure(kStep, 4, 4);
    EXPECT_FALSE(buffer.Put(std::vector<std::uint8_t>(5), 0, kPacket, 0, 0)) << "too long";
    for (std::uint32_t packet = 0; packet < 4; ++packet) {
        ASSERT_TRUE(Put(buffer, packet * kPacket));
    }
    EXPECT_FALSE(Put(buffer, 4 * kPacket)) << "full";
    JitterBuffer::Taken taken;
    ASSERT_EQ(buffer.Next(kPacket, false, taken, 0), Take::kPacket);
    // The packet taken is still being decoded: its slot is not handed out yet.
    EXPECT_FALSE(Put(buffer, 4 * kPacket));
    ASSERT_EQ(buffer.Next(kPacket, false, taken, 0), Take::kPacket);
    EXPECT_TRUE(Put(buffer, 4 * kPacket));
    EXPECT_EQ(taken.timestamp, kPacket);
    EXPECT_EQ(taken.payload[0], static_cast<std::uint8_t>(kPacket)) << "left alone by the put";
}

TEST(JitterBuffer, StartsOverWhenTheTimestampsJump) {
    for (const std::uint32_t jump : {100000u, 0u - 100000u}) {
        SCOPED_TRACE(jump);
        JitterBuffer buffer;
        buffer.Configure(kStep, 8, 16);
        ASSERT_TRUE(Put(buffer, 0));
        JitterBuffer::Taken taken;
        ASSERT_EQ(buffer.Next(kPacket, false, taken, 0), Take::kPacket);
        for (int frame = 0; frame < 25; ++frame) {
            buffer.Next(kStep, false, taken, 0);
        }
        ASSERT_TRUE(Put(buffer, jump));
        ASSERT_EQ(buffer.Next(kStep, false, taken, 0), Take::kPacket);
        EXPECT_EQ(taken.timestamp, jump);
        EXPECT_EQ(taken.offset, 0);
    }
}

// A stream of 60 ms packets through the buffer, played 10 ms at a time; each packet arrives
// when it is sent plus a delay. What the player concealed, and how early packets came.
class Player {
public:
    explicit Player(bool adapt) : adapt_(adapt) { buffer_.Configure(kStep, 64, 16); }

    struct Period {
        int concealed = 0;     // 10 ms frames
        double meanEarly = 0;  // ms a packet waited in the buffer before it began to play
        int changes = 0;       // times the delay grew or shrank
    };

    // Plays `packets` packets whose network delay is drawn by `delay` (in 10 ms ticks).
    Period Run(int packets, const std::function<int()>& delay) {
        Period period;
        double early = 0;
        int arrived = 0;
        const int end = sent_ + packets;
        for (int tick = 0; sent_ < end || !inFlight_.empty(); ++tick, ++now_) {
            if (now_ % 6 == 0 && sent_ < end) {
                inFlight_.push_back({now_ + delay(), static_cast<std::uint32_t>(sent_) * kPacket});
                ++sent_;
            }
            for (auto it = inFlight_.begin(); it != inFlight_.end();) {
                if (it->first <= now_) {
                    if (Put(buffer_, it->second, Now())) {
                        early += static_cast<double>(buffer_.Backlog()) - kPacket;
                        ++arrived;
                    }
                    it = inFlight_.erase(it);
                } else {
                    ++it;
                }
            }
            while (unplayed_ < kStep) {
                JitterBuffer::Taken taken;
                const Take take = buffer_.Next(kStep, adapt_, taken, Now());
                if (take == Take::kPacket) {
                    // A late packet's start is left out.
                    unplayed_ += static_cast<std::uint32_t>(static_cast<std::int32_t>(taken.span) +
                                                            std::min(taken.offset, 0));
                } else {
                    unplayed_ += taken.span;
                    period.concealed += static_cast<int>(taken.span / kStep);
                }
            }
            unplayed_ -= kStep;
            buffer_.SetUnplayed(unplayed_);
            if (adapt_ && now_ % 3 == 0 && buffer_.AdjustDelay() != 0) {
                ++period.changes;
            }
        }
        period.meanEarly = early / std::max(arrived, 1) / 8;
        return period;
    }

private:
    std::uint32_t Now() const { return static_cast<std::uint32_t>(now_) * kStep; }

    JitterBuffer buffer_;
    bool adapt_;
    std::uint32_t unplayed_ = 0;
    int now_ = 0;
    int sent_ = 0;
    std::deque<std::pair<int, std::uint32_t>> inFlight_;
};

TEST(JitterBuffer, TheDelayGrowsUnderJitterAndShrinksWhenItCalms) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(0, 4);  // up to 40 ms
    const auto jittery = [&] { return jitter(random); };
    const auto calm = [] { return 0; };

    Player adaptive(true);
    adaptive.Run(100, jittery);  // learns
    const Player::Period settled = adaptive.Run(500, jittery);
    EXPECT_LE(settled.concealed, 500 * 6 / 100) << "about 1 % of the frames late at most";
    EXPECT_GE(settled.meanEarly, 15) << "packets wait for the latest ones";
    const Player::Period calmed = [&] {
        adaptive.Run(500, calm);
        return adaptive.Run(100, calm);
    }();
    EXPECT_EQ(calmed.concealed, 0);
    EXPECT_LT(calmed.meanEarly, 15) << "the delay came down again";

    Player fixed(false);
    fixed.Run(1, calm);  // the first packet sets the delay: none
    EXPECT_GT(fixed.Run(500, jittery).concealed, 500 * 6 / 20) << "a fixed delay stays short";
}

// Late packets at the start of a call (threads and devices starting on either side) make
// the delay grow. Given back as soon as those timings leave the window, the delay would step
// down in the middle of the call; packets that keep coming just in time do not justify it.
TEST(JitterBuffer, ADelayGrownForLatePacketsIsKeptUntilTheMarginHasHeldForLong) {
    const auto onTime = [] { return 0; };
    Player adaptive(true);
    const Player::Period before = adaptive.Run(20, onTime);
    adaptive.Run(3, [] { return 3; });  // 30 ms late
    const Player::Period settled = adaptive.Run(200, onTime);
    EXPECT_GT(settled.meanEarly, before.meanEarly) << "the delay grew";
    const Player::Period windowLeft = adaptive.Run(200, onTime);
    EXPECT_EQ(windowLeft.changes, 0) << "no step down when the late timings leave the window";
    EXPECT_EQ(windowLeft.meanEarly, settled.meanEarly);
    EXPECT_EQ(settled.concealed + windowLeft.concealed, 0);
    const Player::Period calm = [&] {
        adaptive.Run(200, onTime);
        return adaptive.Run(100, onTime);
    }();
    EXPECT_LT(calm.meanEarly, settled.meanEarly) << "the delay comes down once the margin held";
    EXPECT_EQ(calm.concealed, 0);
}

// A player that takes two frames at a time every 20 ms, as an audio device's blocks drive
// it. Packets come `before` ticks ahead of the block they are due in, one of them 2 ms later
// than that; how often the delay changed in the first second and after it, and the frames
// concealed after it.
struct BlockRun {
    int startChanges = 0;
    int changes = 0;
    int concealed = 0;
};

BlockRun PlayInBlocks(std::uint32_t before) {
    constexpr std::uint32_t kBlock = 2 * kStep;
    constexpr std::uint32_t kPackets = 300;
    constexpr std::uint32_t kSecond = 8000;
    JitterBuffer buffer;
    buffer.Configure(kStep, 64, 16);
    std::uint32_t sent = 0;
    std::uint32_t unplayed = 0;
    BlockRun run;
    for (std::uint32_t now = kBlock; sent < kPackets || buffer.Count() > 0; now += kBlock) {
        while (sent < kPackets) {
            const std::uint32_t arrival = kBlock + sent * kPacket - before + (sent == 200 ? 16 : 0);
            if (arrival >= now) {
                break;
            }
            EXPECT_TRUE(Put(buffer, sent * kPacket, arrival)) << sent;
            ++sent;
        }
        for (int frame = 0; frame < 2; ++frame) {
            while (unplayed < kStep) {
                JitterBuffer::Taken taken;
                const Take take = buffer.Next(kStep, true, taken, now);
                unplayed += take == Take::kPacket
                                ? static_cast<std::uint32_t>(static_cast<std::int32_t>(taken.span) +
                                                             std::min(taken.offset, 0))
                                : taken.span;
                if (take != Take::kPacket && now > kSecond && sent < kPackets) {
                    run.concealed += static_cast<int>(taken.span / kStep);
                }
            }
            unplayed -= kStep;
            buffer.SetUnplayed(unplayed);
        }
        if (buffer.AdjustDelay() != 0) {
            ++(now > kSecond ? run.changes : run.startChanges);
        }
    }
    return run;
}

// The player's blocks make a packet that came a hair before its block look as early as one
// that came a block sooner. Timed against the moment it was due, the first kind makes the
// delay take a block more while the call starts, so that a packet a little later is in time.
TEST(JitterBuffer, KeepsAMarginAgainstTheBlocksOfThePlayer) {
    const struct {
        std::uint32_t before;
        bool grows;
    } cases[] = {{8, true}, {80, false}};  // 1 ms, 10 ms
    for (const auto& test : cases) {
        SCOPED_TRACE(test.before);
        const BlockRun run = PlayInBlocks(test.before);
        EXPECT_EQ(run.startChanges > 0, test.grows) << "only a hair calls for a longer delay";
        EXPECT_EQ(run.changes, 0) << "the delay settles before the talk";
        EXPECT_EQ(run.concealed, 0) << "the packet 2 ms later is in time";
    }
}

}  // namespace
}  // namespace dialer::mediaengine
