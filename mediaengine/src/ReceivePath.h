#pragma once

// The receiving half of a channel: RTP packets (after the receive transform) go into the
// adaptive jitter buffer whole; the device thread takes 10 ms of playout at a time, splitting
// a packet into codec frames as it decodes it, concealing lost frames or playing silence.
// Telephone-events are collected, reception statistics kept for the RTCP reports. Packets are read
// defensively: anything malformed is counted and dropped.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Codec.h"
#include "JitterBuffer.h"
#include "Rtp.h"

namespace dialer::mediaengine {

struct ReceiveStats {
    std::uint64_t packets = 0;  // RTP packets taken
    std::uint64_t dropped = 0;  // malformed, of another payload type, too late, or a copy
    std::uint64_t rtcpPackets = 0;
    std::uint64_t decodedFrames = 0;
    std::uint64_t concealedFrames = 0;
    std::uint32_t remoteSsrc = 0;
    std::string events;  // keys of the telephone-events received, in order
};

class ReceivePath {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReceivePath(const TSVoiceDecodeSettings& settings);
    ~ReceivePath();
    ReceivePath(const ReceivePath&) = delete;
    ReceivePath& operator=(const ReceivePath&) = delete;

    // The codec whose packets are played (device thread; resets the buffer).
    void SetCodec(const CodecType* codec);
    void SetSettings(const TSVoiceDecodeSettings& settings);

    // An RTP packet as it arrived (after the receive transform). Any thread.
    void OnRtp(std::span<const std::uint8_t> packet, Clock::time_point arrival);
    // An RTCP packet; what it says, or nothing when it is malformed. Any thread.
    std::optional<RtcpSummary> OnRtcp(std::span<const std::uint8_t> packet, std::uint32_t ourSsrc,
                                      Clock::time_point arrival);
    // A packet the receive transform rejected.
    void CountDropped();

    // The next out.size() samples to play (device thread), at `now` on the clock of the
    // arrival times.
    void Playout(std::span<std::int16_t> out, Clock::time_point now);
    void Playout(std::span<std::int16_t> out) { Playout(out, Clock::now()); }

    // The report block about the far end for our next RTCP report; nothing before the
    // first packet.
    std::optional<ReportBlock> MakeReport(Clock::time_point now);
    ReceiveStats Stats() const;

private:
    // Appends the next packet, decoded, or concealment or silence to pcm_.
    void TakeNext(Clock::time_point now);
    std::size_t DecodePacket(std::span<const std::uint8_t> payload, std::size_t skip);
    // Whether the packet went into the jitter buffer.
    bool PutPacket(const RtpPacket& packet, std::uint32_t arrival);
    void NoteSequence(std::uint16_t sequence);
    void NoteEvent(const RtpPacket& packet);
    // Whether the audio just played is a pause, where the delay may change unheard.
    void NotePause(std::span<const std::int16_t> samples);

    mutable std::mutex mutex_;
    TSVoiceDecodeSettings settings_;
    const CodecType* codec_ = nullptr;
    std::unique_ptr<Decoder> decoder_;  // decoded on the device thread only
    JitterBuffer buffer_;               // in use while codec_ is set
    // Decoded, not yet played: pcm_[pcmRead_, pcmEnd_) (device thread).
    std::vector<std::int16_t> pcm_;
    std::size_t pcmRead_ = 0;
    std::size_t pcmEnd_ = 0;
    std::uint64_t decodedFrames_ = 0;  // not yet in stats_ (device thread)
    std::size_t samplesSinceBacklogCheck_ = 0;
    std::size_t samplesSinceDelayUpdate_ = 0;
    std::int64_t peakEnergy_ = 0;  // recent loudest energy per sample (device thread)
    bool pause_ = true;            // the latest frame played was a pause (device thread)

    // Reception statistics (RFC 3550 appendix A).
    bool haveSequence_ = false;
    std::uint16_t maxSequence_ = 0;
    std::uint32_t cycles_ = 0;
    std::uint32_t baseSequence_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t expectedPrior_ = 0;
    std::uint64_t receivedPrior_ = 0;
    double jitter_ = 0;
    std::optional<std::int64_t> lastTransit_;
    std::uint32_t lastSenderReport_ = 0;
    Clock::time_point lastSenderReportArrival_{};

    std::optional<std::uint32_t> lastEventTimestamp_;
    // A new source is taken only after two packets in sequence (RFC 3550 source
    // validation), so that a stray packet cannot reset the stream.
    std::optional<std::uint32_t> candidateSsrc_;
    std::uint16_t candidateSequence_ = 0;
    ReceiveStats stats_;
};

}  // namespace dialer::mediaengine
