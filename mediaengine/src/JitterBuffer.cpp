#include "JitterBuffer.h"

#include <algorithm>
#include <cstring>

namespace dialer::mediaengine {

namespace {

// Signed distance from b to a on the wrapping RTP clock.
std::int32_t Ticks(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b);
}

// After this many takes in a row found nothing, the stream has moved elsewhere (its
// timestamps jumped, or it paused): the next packet sets the playout point afresh.
constexpr std::uint32_t kResyncAfterMissing = 20;
// The delay shrinks only once this many timings back it.
constexpr std::size_t kTimingsBeforeShrinking = 16;
// The delay shrinks by a guard of this many steps at a time, few enough that a pause is not
// cut into the speech after it. The player takes whole blocks of a few steps, so with a delay
// one step shorter a packet may be due a whole block sooner: a shrink leaves the latest
// packet of the window a guard to spare besides the safety margin, until packets have come
// with that much to spare kSteadyTimings times in a row.
constexpr std::uint32_t kGuardSteps = 2;
// An insertion is handed out in pieces of at most this many takes.
constexpr std::uint32_t kMaxInsertionTakes = 4;
// Earlier than this (about 17 minutes at 8 kHz) is not a timing but a jump of the clock.
constexpr std::int32_t kMaxEarly = 1 << 23;

}  // namespace

void JitterBuffer::Configure(std::uint32_t step, std::size_t capacity,
                             std::size_t maxPayloadBytes) {
    step_ = std::max<std::uint32_t>(step, 1);
    if (capacity != slots_.size() || maxPayloadBytes != maxPayloadBytes_) {
        maxPayloadBytes_ = maxPayloadBytes;
        slots_.assign(capacity, Slot{});
        // Left uninitialised: only the slots in use are ever touched.
        store_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * maxPayloadBytes);
        order_.assign(capacity, 0);
        free_.reserve(capacity);
    }
    taken_ = kNone;
    count_ = 0;
    Reset();
}

void JitterBuffer::SetMaxDelay(std::uint32_t ticks) {
    maxDelay_ = ticks == 0 ? kMaxEarly
                           : static_cast<std::int32_t>(std::min<std::uint32_t>(ticks, kMaxEarly));
}

void JitterBuffer::Reset() {
    while (count_ > 0) {
        PopFront();
    }
    free_.clear();
    // Highest first, so that the low slots are taken again and again.
    for (std::size_t slot = slots_.size(); slot-- > 0;) {
        if (slot != taken_) {
            free_.push_back(slot);
        }
    }
    head_ = 0;
    synced_ = false;
    pointer_ = unplayed_ = insert_ = missingInRow_ = 0;
    timingCount_ = timingNext_ = 0;
    shift_ = 0;
    earlyInRow_ = 0;
}

void JitterBuffer::PopFront() {
    free_.push_back(At(0));
    head_ = (head_ + 1) % order_.size();
    --count_;
}

std::uint32_t JitterBuffer::PlayoutPoint() const {
    return pointer_ - unplayed_ - insert_;
}

std::size_t JitterBuffer::Place(std::uint32_t timestamp) const {
    // Packets mostly come in order: the place is found from the back.
    std::size_t at = count_;
    while (at > 0) {
        const std::int32_t after = Ticks(timestamp, slots_[At(at - 1)].timestamp);
        if (after == 0) {
            return kNone;
        }
        if (after > 0) {
            break;
        }
        --at;
    }
    return at;
}

bool JitterBuffer::Put(std::span<const std::uint8_t> payload, std::uint32_t timestamp,
                       std::uint32_t span, std::uint32_t user, std::uint32_t arrival) {
    if (payload.size() > maxPayloadBytes_ || span == 0) {
        return false;
    }
    std::size_t at = Place(timestamp);
    if (at == kNone) {
        return false;  // a duplicate: its timing would only tell how late a copy came
    }
    bool timed = false;
    if (synced_) {
        const std::int32_t early = Ticks(timestamp, PlayoutPoint());
        if (early < 0 && missingInRow_ >= kResyncAfterMissing) {
            Reset();  // the timestamps went back: start over from this packet
            at = 0;
        } else {
            // A packet later than the longest delay could not have been played in time by
            // any delay allowed: it says nothing about the delay to aim at.
            const bool inRange = early >= -maxDelay_ && early <= kMaxEarly;
            if (early < 0 && inRange) {
                NoteTiming(Lateness(timestamp, arrival, early));
            }
            timed = early >= 0 && inRange;  // timed when it is taken
            if (Ticks(timestamp + span, pointer_) <= 0) {
                return false;  // wholly past
            }
        }
    }
    if (free_.empty()) {
        return false;
    }
    const std::size_t slot = free_.back();
    free_.pop_back();
    slots_[slot] =
        Slot{timestamp, span, user, static_cast<std::uint32_t>(payload.size()), arrival, timed};
    if (!payload.empty()) {
        std::memcpy(store_.get() + slot * maxPayloadBytes_, payload.data(), payload.size());
    }
    for (std::size_t i = count_; i > at; --i) {
        order_[(head_ + i) % order_.size()] = At(i - 1);
    }
    order_[(head_ + at) % order_.size()] = slot;
    ++count_;
    return true;
}

JitterBuffer::Take JitterBuffer::Next(std::uint32_t desired, bool adapt, Taken& taken,
                                      std::uint32_t now) {
    if (taken_ != kNone) {
        free_.push_back(taken_);
        taken_ = kNone;
    }
    taken = Taken{};
    taken.span = desired;
    if (!synced_) {
        if (count_ == 0) {
            return Take::kMissing;
        }
        synced_ = true;
        pointer_ = slots_[At(0)].timestamp;
        missingInRow_ = 0;
    }
    if (insert_ > 0) {
        taken.timestamp = pointer_;
        taken.span = std::min(insert_, kMaxInsertionTakes * desired);
        insert_ -= taken.span;
        return Take::kInsertion;
    }
    // What ended before the playout point is of no use any more.
    while (count_ > 0 && Ticks(slots_[At(0)].timestamp + slots_[At(0)].span, pointer_) <= 0) {
        PopFront();
    }
    bool resynced = false;
    if (count_ > 0 && missingInRow_ >= kResyncAfterMissing) {
        resynced = true;  // the packet plays as it comes: its wait tells nothing
        // The timestamps jumped ahead, or the stream paused: the next packet plays now.
        const std::int32_t jump = Ticks(slots_[At(0)].timestamp, pointer_);
        if (jump > maxDelay_) {  // a new timeline: the timings of the old one do not apply
            timingCount_ = timingNext_ = 0;
            shift_ = 0;
            earlyInRow_ = 0;
            pointer_ = slots_[At(0)].timestamp;
        } else {
            Skip(jump);
        }
    }
    // The next packet, when it starts within the ticks wanted; one that started before them
    // came late and plays what is left of it.
    if (count_ > 0 &&
        Ticks(slots_[At(0)].timestamp, pointer_) < static_cast<std::int32_t>(desired)) {
        const std::size_t slot = At(0);
        head_ = (head_ + 1) % order_.size();
        --count_;
        taken_ = slot;
        const Slot& packet = slots_[slot];
        taken.payload = std::span(store_.get() + slot * maxPayloadBytes_, packet.bytes);
        taken.timestamp = packet.timestamp;
        taken.span = packet.span;
        taken.user = packet.user;
        taken.offset = Ticks(packet.timestamp, pointer_);
        // Timed when it is due rather than when it comes: the player takes whole blocks, and
        // a packet that came in time for its block may have been a hair from late.
        const std::int64_t waited = std::int64_t{Ticks(now, packet.arrival)} + taken.offset;
        if (packet.timed && !resynced && waited >= -maxDelay_ && waited <= kMaxEarly) {
            NoteTiming(static_cast<std::int32_t>(waited));
        }
        if (taken.offset > 0) {
            Skip(taken.offset);  // a gap shorter than what is wanted is left out
        }
        pointer_ = packet.timestamp + packet.span;
        missingInRow_ = 0;
        return Take::kPacket;
    }
    if (missingInRow_++ == 0) {
        missedAt_ = now;
        missedPointer_ = pointer_;
    }
    taken.timestamp = pointer_;
    const std::int32_t margin = Margin();
    if (adapt && margin < 0) {
        // Lost or late: either way concealed. When the delay is too short, this concealment
        // grows it instead of moving the playout point on.
        Grow(-margin);
        taken.span = std::min(insert_, kMaxInsertionTakes * desired);
        insert_ -= taken.span;
        return Take::kInsertion;
    }
    pointer_ += desired;
    return Take::kMissing;
}

std::int32_t JitterBuffer::Lateness(std::uint32_t timestamp, std::uint32_t arrival,
                                    std::int32_t early) const {
    if (missingInRow_ == 0) {
        return early;
    }
    // Due when the player first missed it, as far as the playout point has moved since.
    const std::int64_t late =
        std::int64_t{Ticks(arrival, missedAt_)} - std::int64_t{Ticks(timestamp, missedPointer_)};
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(-late, early, -1));
}

void JitterBuffer::NoteTiming(std::int32_t early) {
    const std::int32_t value = early - shift_;
    if (timingCount_ == kTimings) {
        const std::int32_t old = timings_[timingNext_];
        auto* const end = sorted_.begin() + kTimings;
        auto* const gone = std::lower_bound(sorted_.begin(), end, old);
        std::copy(gone + 1, end, gone);
        --timingCount_;
    }
    auto* const end = sorted_.begin() + timingCount_;
    auto* const place = std::upper_bound(sorted_.begin(), end, value);
    std::copy_backward(place, end, end + 1);
    *place = value;
    ++timingCount_;
    timings_[timingNext_] = value;
    timingNext_ = (timingNext_ + 1) % kTimings;
    const auto spare = static_cast<std::int32_t>(kGuardSteps * step_) + Safety();
    earlyInRow_ = early >= spare ? earlyInRow_ + 1 : 0;
}

std::int32_t JitterBuffer::Margin() const {
    if (timingCount_ == 0) {
        return 0;
    }
    // Late by more than the k+1-th earliest timing: k of n, on average (k+1)/(n+1) of the
    // packets to come. k is 1 from 200 timings on (0.8 %), 0 before (the latest seen).
    const std::size_t k = timingCount_ / 200;
    return sorted_[k] + shift_;
}

void JitterBuffer::Grow(std::int32_t ticks) {
    earlyInRow_ = 0;
    const auto steps = (static_cast<std::uint32_t>(ticks) + step_ - 1) / step_;
    insert_ += steps * step_;
    shift_ += static_cast<std::int32_t>(steps * step_);
}

std::int32_t JitterBuffer::AdjustDelay() {
    if (!synced_) {
        return 0;
    }
    // The first few timings show little of the jitter to come: until they are enough to
    // shrink on, the delay gains a safety margin, in the pauses before the talk starts.
    const bool settling = timingCount_ > 0 && timingCount_ < kTimingsBeforeShrinking;
    const std::int32_t margin = Margin() - (settling ? Safety() : 0);
    if (margin < 0) {
        const std::uint32_t before = insert_;
        Grow(-margin);
        return static_cast<std::int32_t>(insert_ - before);
    }
    if (timingCount_ < kTimingsBeforeShrinking) {
        return 0;
    }
    // A shrink leaves even the latest packet of the window in time. What lies beyond the
    // guard goes at once; the guard only once the margin has held for long.
    const std::uint32_t guard = kGuardSteps * step_;
    std::int32_t spare = sorted_[0] + shift_ - Safety();
    if (earlyInRow_ < kSteadyTimings) {
        spare -= static_cast<std::int32_t>(guard);
    }
    if (spare < static_cast<std::int32_t>(guard)) {
        return 0;
    }
    const std::uint32_t shrink = guard;
    // Growth not handed out yet goes first; then what is due next is left out.
    const std::uint32_t undone = std::min(shrink, insert_);
    insert_ -= undone;
    shift_ -= static_cast<std::int32_t>(undone);
    Skip(static_cast<std::int32_t>(shrink - undone));
    return -static_cast<std::int32_t>(shrink);
}

void JitterBuffer::Skip(std::int32_t ticks) {
    pointer_ += static_cast<std::uint32_t>(ticks);
    shift_ -= ticks;
}

std::uint32_t JitterBuffer::Backlog() const {
    if (count_ == 0) {
        return 0;
    }
    const Slot& last = slots_[At(count_ - 1)];
    // Before the first take the playout point is where the earliest packet starts.
    const std::uint32_t from = synced_ ? PlayoutPoint() : slots_[At(0)].timestamp;
    return static_cast<std::uint32_t>(
        std::max<std::int32_t>(0, Ticks(last.timestamp + last.span, from)));
}

}  // namespace dialer::mediaengine
