#pragma once

// The adaptive jitter buffer of one RTP stream. Whole packets wait in a fixed pool of slots,
// sized once, kept in timestamp order; the player takes them at its playout point. How long
// each packet waited between its arrival and the moment it was due is kept for the last few
// hundred packets, and the delay is set so that fewer than 1 % of them would have come too
// late. Nothing is allocated while packets flow. Timestamps are RTP clock ticks and wrap at
// 2^32; so do arrival times, read off a local clock in the same ticks. Not thread-safe: its
// owner locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dialer::mediaengine {

class JitterBuffer {
public:
    enum class Take {
        kPacket,     // a packet to play
        kMissing,    // nothing to play: conceal `span` ticks; the playout point moves on
        kInsertion,  // the delay grows: conceal `span` ticks; the playout point stays
    };

    struct Taken {
        // The packet's payload; stays valid until the next Take, Configure or destruction (a
        // Reset or Put leaves it alone), so that it can be decoded outside the owner's lock.
        std::span<const std::uint8_t> payload;
        std::uint32_t timestamp = 0;
        std::uint32_t span = 0;   // ticks the packet plays, or ticks to conceal
        std::uint32_t user = 0;   // what the caller stored with the packet
        std::int32_t offset = 0;  // packet start minus the playout point: below zero, that many
                                  // ticks of its start were due already and are to be left out
    };

    // Sizes the pool for `capacity` packets of at most `maxPayloadBytes` each; `step` is the
    // codec frame in ticks, the unit in which the delay grows and shrinks. Starts afresh.
    void Configure(std::uint32_t step, std::size_t capacity, std::size_t maxPayloadBytes);
    // The longest delay in ticks (0: no limit); a packet later than that is not timed.
    void SetMaxDelay(std::uint32_t ticks);
    // Forgets the packets, the timings and the playout point (a new source).
    void Reset();

    // Stores a packet that arrived at local time `arrival`; false when it is dropped: a
    // duplicate, wholly behind the playout point, too long, or no free slot.
    bool Put(std::span<const std::uint8_t> payload, std::uint32_t timestamp, std::uint32_t span,
             std::uint32_t user, std::uint32_t arrival);
    // What plays next for `desired` ticks, taken at local time `now`. With `adapt`, a missing
    // packet whose lateness calls for a longer delay becomes an insertion that grows it
    // (concealed either way).
    Take Next(std::uint32_t desired, bool adapt, Taken& taken, std::uint32_t now);
    // Ticks taken but not played yet: the playout point is that far behind the last packet
    // taken. Called after each playout.
    void SetUnplayed(std::uint32_t ticks) { unplayed_ = ticks; }
    // Moves the delay towards the one the recent timings call for: grows it by inserting
    // concealment, shrinks it by leaving out what is due next. The change in ticks (negative
    // when it shrinks), 0 when none is needed.
    std::int32_t AdjustDelay();

    // Ticks stored beyond the playout point.
    std::uint32_t Backlog() const;
    std::size_t Count() const { return count_; }

private:
    struct Slot {
        std::uint32_t timestamp = 0;
        std::uint32_t span = 0;
        std::uint32_t user = 0;
        std::uint32_t bytes = 0;
        std::uint32_t arrival = 0;
        bool timed = false;  // its wait is to be noted when it is taken
    };
    static constexpr std::size_t kTimings = 256;
    // Two windows: one for the late timings that called for a delay to leave the window, one
    // to show that the margin without them holds.
    static constexpr std::size_t kSteadyTimings = 2 * kTimings;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::uint32_t PlayoutPoint() const;
    std::size_t At(std::size_t i) const { return order_[(head_ + i) % order_.size()]; }
    void PopFront();
    // Where a packet of this timestamp goes in order_; kNone when one is there already.
    std::size_t Place(std::uint32_t timestamp) const;
    void NoteTiming(std::int32_t early);
    // How late a packet came that was due already (`early` below zero): measured from the
    // take that first missed it, as the player takes whole blocks; at most `early`.
    std::int32_t Lateness(std::uint32_t timestamp, std::uint32_t arrival, std::int32_t early) const;
    // How far the playout point could move back and keep fewer than 1 % of the recent packets
    // late; below zero when the delay is too short.
    std::int32_t Margin() const;
    // The margin kept over the latest packet: a shrink leaves it, and the delay gains it
    // while the first timings come (AdjustDelay).
    std::int32_t Safety() const { return static_cast<std::int32_t>(step_ / 4); }
    void Grow(std::int32_t ticks);
    // Moves the playout point ahead; the delay shrinks by as much.
    void Skip(std::int32_t ticks);

    std::uint32_t step_ = 1;
    std::int32_t maxDelay_ = 1 << 23;
    std::size_t maxPayloadBytes_ = 0;
    std::vector<Slot> slots_;
    std::unique_ptr<std::uint8_t[]> store_;  // maxPayloadBytes_ per slot
    std::vector<std::size_t> order_;         // stored slots by timestamp, a ring from head_
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::vector<std::size_t> free_;
    std::size_t taken_ = kNone;  // the slot handed out last, in use by the player

    bool synced_ = false;         // the playout point is set
    std::uint32_t pointer_ = 0;   // timestamp of the first tick not taken yet
    std::uint32_t unplayed_ = 0;  // taken, not played
    std::uint32_t insert_ = 0;    // growth still to be handed out as insertions
    std::uint32_t missingInRow_ = 0;
    std::uint32_t missedAt_ = 0;       // local time of the first of those takes
    std::uint32_t missedPointer_ = 0;  // and the playout point then

    // How long packets waited (ticks from their arrival until they were due, negative when
    // late), less shift_ at the time: adding the current shift_ makes them comparable with
    // the current delay. A ring of the latest and the same values sorted.
    std::array<std::int32_t, kTimings> timings_{};
    std::array<std::int32_t, kTimings> sorted_{};
    std::size_t timingCount_ = 0;
    std::size_t timingNext_ = 0;
    std::int32_t shift_ = 0;
    std::size_t earlyInRow_ = 0;  // timings in a row early enough for the guard to go
};

}  // namespace dialer::mediaengine
