#include "ReceivePath.h"

#include <speex/speex_jitter.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace dialer::mediaengine {

namespace {

constexpr std::size_t kMaxFrameBytes = 1024;
constexpr std::size_t kMaxEventsKept = 256;
constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;
constexpr std::size_t kBacklogCheckSamples = 800;
constexpr std::size_t kDelayUpdateSamples = 240;  // 30 ms
// The delay is changed in pauses, where dropping or stretching 10 ms goes unheard; in
// speech without a pause it is changed after this long all the same.
constexpr std::size_t kForcedDelayUpdateSamples = 16000;  // 2 s
// Late frames are concealed like lost ones: the delay aims at fewer than 1 % of them.
constexpr spx_int32_t kMaxLatePercent = 1;
// A frame is a pause when it is 25 dB below the recent peak or quieter than -50 dBFS.
constexpr std::int64_t kQuietEnergyPerSample = 100 * 100;
constexpr std::int64_t kPauseBelowPeak = 316;

}  // namespace

struct ReceivePath::Frame {
    int result = JITTER_BUFFER_MISSING;
    bool conceal = true;      // lost frames are concealed, not silent
    std::size_t samples = 0;  // 8 kHz samples this frame stands for
    std::size_t lead = 0;     // of them, missing before the frame's data starts
    std::size_t bytes = 0;
    std::array<std::uint8_t, kMaxFrameBytes> data{};
};

ReceivePath::ReceivePath(const TSVoiceDecodeSettings& settings) : settings_(settings) {}

ReceivePath::~ReceivePath() {
    if (buffer_ != nullptr) {
        jitter_buffer_destroy(buffer_);
    }
}

void ReceivePath::SetCodec(const CodecType* codec) {
    std::unique_ptr<Decoder> decoder = codec != nullptr ? codec->MakeDecoder() : nullptr;
    std::lock_guard lock(mutex_);
    if (buffer_ != nullptr) {
        jitter_buffer_destroy(buffer_);
        buffer_ = nullptr;
    }
    codec_ = decoder ? codec : nullptr;
    decoder_ = std::move(decoder);
    started_ = false;
    pcm_.clear();
    peakEnergy_ = 0;
    pause_ = true;
    if (codec_ != nullptr) {
        const auto step = static_cast<int>(codec_->Description().Ticks(
            static_cast<std::size_t>(codec_->Description().frameSamples)));
        buffer_ = jitter_buffer_init(step);
        // The first update ends the buffer's own adjustment on every tick: a fixed delay
        // stays so, an adaptive one is adjusted from TakeFrame, less often.
        if (buffer_ != nullptr) {
            spx_int32_t lateRate = kMaxLatePercent;
            jitter_buffer_ctl(buffer_, JITTER_BUFFER_SET_MAX_LATE_RATE, &lateRate);
            jitter_buffer_update_delay(buffer_, nullptr, nullptr);
        }
    }
}

void ReceivePath::SetSettings(const TSVoiceDecodeSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void ReceivePath::CountDropped() {
    std::lock_guard lock(mutex_);
    ++stats_.dropped;
}

void ReceivePath::OnRtp(std::span<const std::uint8_t> packet, Clock::time_point arrival) {
    const std::optional<RtpPacket> rtp = ReadRtp(packet);
    std::lock_guard lock(mutex_);
    if (!rtp) {
        ++stats_.dropped;
        return;
    }
    if (stats_.packets > 0 && rtp->header.ssrc != stats_.remoteSsrc) {
        const bool confirmed =
            candidateSsrc_ == rtp->header.ssrc &&
            static_cast<std::uint16_t>(candidateSequence_ + 1) == rtp->header.sequence;
        if (!confirmed) {
            candidateSsrc_ = rtp->header.ssrc;
            candidateSequence_ = rtp->header.sequence;
            ++stats_.dropped;
            return;
        }
        // A new source: start over.
        candidateSsrc_.reset();
        haveSequence_ = false;
        received_ = expectedPrior_ = receivedPrior_ = 0;
        lastTransit_.reset();
        jitter_ = 0;
        lastEventTimestamp_.reset();
        if (buffer_ != nullptr) {
            jitter_buffer_reset(buffer_);
        }
        started_ = false;
    }
    stats_.remoteSsrc = rtp->header.ssrc;
    if (rtp->header.payloadType == kTelephoneEventPayloadType) {
        ++stats_.packets;
        NoteSequence(rtp->header.sequence);
        NoteEvent(*rtp);
        return;
    }
    if (codec_ == nullptr || buffer_ == nullptr ||
        rtp->header.payloadType != codec_->Description().payloadType) {
        ++stats_.dropped;  // comfort noise and foreign payload types are not played
        return;
    }
    ++stats_.packets;
    NoteSequence(rtp->header.sequence);
    // Interarrival jitter in RTP clock units.
    const auto clockRate = codec_->Description().clockRate;
    const auto arrivalTicks = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(arrival.time_since_epoch()).count() *
        clockRate / 1000000);
    const std::int64_t transit = arrivalTicks - static_cast<std::int64_t>(rtp->header.timestamp);
    if (lastTransit_) {
        const double difference = std::abs(static_cast<double>(transit - *lastTransit_));
        jitter_ += (difference - jitter_) / 16.0;
    }
    lastTransit_ = transit;
    PutFrames(*rtp, arrival);
}

void ReceivePath::PutFrames(const RtpPacket& packet, Clock::time_point) {
    std::span<const std::uint8_t> payload = packet.payload;
    std::uint32_t timestamp = packet.header.timestamp;
    const CodecDescription& description = codec_->Description();
    while (!payload.empty()) {
        const std::optional<FrameSize> frame = decoder_->NextFrame(payload);
        if (!frame || frame->bytes == 0 || frame->bytes > payload.size() ||
            frame->bytes > kMaxFrameBytes || frame->samples == 0) {
            ++stats_.dropped;
            return;
        }
        JitterBufferPacket entry{};
        entry.data = const_cast<char*>(reinterpret_cast<const char*>(payload.data()));
        entry.len = static_cast<spx_uint32_t>(frame->bytes);
        entry.timestamp = timestamp;
        entry.span = description.Ticks(frame->samples);
        entry.sequence = packet.header.sequence;
        entry.user_data = static_cast<spx_uint32_t>(frame->samples);
        jitter_buffer_put(buffer_, &entry);  // copies the frame
        timestamp += entry.span;
        payload = payload.subspan(frame->bytes);
    }
    started_ = true;
}

void ReceivePath::NoteSequence(std::uint16_t sequence) {
    ++received_;
    if (!haveSequence_) {
        haveSequence_ = true;
        maxSequence_ = sequence;
        baseSequence_ = sequence;
        cycles_ = 0;
        return;
    }
    const auto delta = static_cast<std::uint16_t>(sequence - maxSequence_);
    if (delta < kMaxDropout) {
        if (sequence < maxSequence_) {
            cycles_ += 65536;
        }
        maxSequence_ = sequence;
    } else if (delta <= 65536 - kMaxMisorder) {
        // A large jump: the source restarted its numbering.
        maxSequence_ = sequence;
        baseSequence_ = sequence;
        cycles_ = 0;
        received_ = 1;
        expectedPrior_ = receivedPrior_ = 0;
    }
}

void ReceivePath::NoteEvent(const RtpPacket& packet) {
    const std::optional<TelephoneEvent> event = ReadTelephoneEvent(packet.payload);
    if (!event) {
        ++stats_.dropped;
        return;
    }
    if (lastEventTimestamp_ == packet.header.timestamp) {
        return;  // the same event again (updates and the repeated end)
    }
    lastEventTimestamp_ = packet.header.timestamp;
    if (stats_.events.size() < kMaxEventsKept) {
        stats_.events.push_back(KeyOfEvent(event->event));
    }
}

std::optional<RtcpSummary> ReceivePath::OnRtcp(std::span<const std::uint8_t> packet,
                                               std::uint32_t ourSsrc, Clock::time_point arrival) {
    std::optional<RtcpSummary> summary = ReadRtcp(packet, ourSsrc);
    std::lock_guard lock(mutex_);
    if (!summary) {
        ++stats_.dropped;
        return std::nullopt;
    }
    ++stats_.rtcpPackets;
    if (summary->sender) {
        lastSenderReport_ = static_cast<std::uint32_t>(summary->sender->ntpTime >> 16);
        lastSenderReportArrival_ = arrival;
    }
    return summary;
}

ReceivePath::Frame ReceivePath::TakeFrame() {
    Frame frame;
    std::lock_guard lock(mutex_);
    const std::size_t codecFrame =
        codec_ != nullptr ? static_cast<std::size_t>(codec_->Description().frameSamples)
                          : kTickSamples;
    frame.samples = codecFrame;
    frame.conceal = settings_.concealment != 0;
    if (buffer_ == nullptr || !started_) {
        return frame;
    }
    JitterBufferPacket entry{};
    entry.data = reinterpret_cast<char*>(frame.data.data());
    entry.len = static_cast<spx_uint32_t>(frame.data.size());
    spx_int32_t offset = 0;
    const CodecDescription& description = codec_->Description();
    frame.result = jitter_buffer_get(
        buffer_, &entry, static_cast<spx_int32_t>(description.Ticks(codecFrame)), &offset);
    // Arrival timings change once a packet, so the delay is worked out again at that pace
    // rather than on every frame (it costs as much as the rest of the receive path).
    samplesSinceDelayUpdate_ += codecFrame;
    if (settings_.adaptive != 0 && samplesSinceDelayUpdate_ >= kDelayUpdateSamples &&
        (pause_ || samplesSinceDelayUpdate_ >= kForcedDelayUpdateSamples)) {
        samplesSinceDelayUpdate_ = 0;
        jitter_buffer_update_delay(buffer_, nullptr, nullptr);
    }
    jitter_buffer_tick(buffer_);
    if (frame.result != JITTER_BUFFER_MISSING && entry.len > 0) {
        // A frame that starts within this step (the step is played up to it) or at it.
        frame.result = JITTER_BUFFER_OK;
        frame.bytes = std::min<std::size_t>(entry.len, frame.data.size());
        frame.samples =
            entry.user_data > 0 && entry.user_data <= 4 * codecFrame ? entry.user_data : codecFrame;
        if (offset > 0) {
            frame.lead = std::min<std::size_t>(static_cast<std::size_t>(offset) * kVoiceRate /
                                                   static_cast<std::size_t>(description.clockRate),
                                               codecFrame);
            frame.samples += frame.lead;
        }
    } else {
        // Lost, late, or a step the buffer inserts to grow its delay: all are concealed.
        frame.result = JITTER_BUFFER_MISSING;
    }
    if (frame.result == JITTER_BUFFER_MISSING && entry.span > 0) {
        const std::size_t samples = static_cast<std::size_t>(entry.span) * kVoiceRate /
                                    static_cast<std::size_t>(description.clockRate);
        frame.samples = std::clamp<std::size_t>(samples, 1, 4 * codecFrame);
    }
    // A backlog beyond the longest delay allowed is dropped, looked at every 100 ms.
    samplesSinceBacklogCheck_ += frame.samples;
    if (samplesSinceBacklogCheck_ < kBacklogCheckSamples) {
        return frame;
    }
    samplesSinceBacklogCheck_ = 0;
    spx_int32_t available = 0;
    jitter_buffer_ctl(buffer_, JITTER_BUFFER_GET_AVAILABLE_COUNT, &available);
    const long long backlogMs =
        static_cast<long long>(available) * description.frameSamples * 1000 / kVoiceRate;
    if (settings_.maxDelayMs > 0 && backlogMs > settings_.maxDelayMs) {
        jitter_buffer_reset(buffer_);
        started_ = false;
    }
    return frame;
}

void ReceivePath::Playout(std::span<std::int16_t> out) {
    while (pcm_.size() < out.size()) {
        const Frame frame = TakeFrame();
        const std::size_t at = pcm_.size();
        pcm_.resize(at + frame.samples, 0);
        const std::span<std::int16_t> samples(pcm_.data() + at, frame.samples);
        if (frame.result == JITTER_BUFFER_OK && decoder_) {
            if (frame.lead > 0 && frame.conceal) {
                decoder_->Conceal(samples.first(frame.lead));
            }
            decoder_->Decode(std::span(frame.data.data(), frame.bytes),
                             samples.subspan(frame.lead));
            std::lock_guard lock(mutex_);
            ++stats_.decodedFrames;
        } else if (frame.result == JITTER_BUFFER_MISSING && decoder_ && frame.conceal) {
            decoder_->Conceal(samples);
            std::lock_guard lock(mutex_);
            ++stats_.concealedFrames;
        }
        NotePause(samples);
    }
    std::copy_n(pcm_.begin(), out.size(), out.begin());
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(out.size()));
}

void ReceivePath::NotePause(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    std::int64_t energy = 0;
    for (const std::int16_t sample : samples) {
        energy += static_cast<std::int64_t>(sample) * sample;
    }
    const std::int64_t perSample = energy / static_cast<std::int64_t>(samples.size());
    // The peak decays by about 3 dB a second.
    peakEnergy_ = std::max(perSample, peakEnergy_ - peakEnergy_ / 128);
    pause_ = perSample < kQuietEnergyPerSample || perSample * kPauseBelowPeak < peakEnergy_;
}

std::optional<ReportBlock> ReceivePath::MakeReport(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!haveSequence_) {
        return std::nullopt;
    }
    ReportBlock block;
    block.ssrc = stats_.remoteSsrc;
    const std::uint64_t extendedMax = cycles_ + maxSequence_;
    const std::uint64_t expected = extendedMax - baseSequence_ + 1;
    const std::int64_t lost =
        static_cast<std::int64_t>(expected) - static_cast<std::int64_t>(received_);
    block.cumulativeLost =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(lost, -0x800000, 0x7FFFFF));
    const std::uint64_t expectedInterval = expected - expectedPrior_;
    const std::int64_t receivedInterval = static_cast<std::int64_t>(received_ - receivedPrior_);
    expectedPrior_ = expected;
    receivedPrior_ = received_;
    const std::int64_t lostInterval =
        static_cast<std::int64_t>(expectedInterval) - receivedInterval;
    if (expectedInterval > 0 && lostInterval > 0) {
        block.fractionLost = static_cast<std::uint8_t>(std::min<std::int64_t>(
            255, (lostInterval << 8) / static_cast<std::int64_t>(expectedInterval)));
    }
    block.highestSequence = static_cast<std::uint32_t>(extendedMax);
    block.jitter = static_cast<std::uint32_t>(jitter_);
    block.lastSenderReport = lastSenderReport_;
    if (lastSenderReport_ != 0) {
        const auto delay =
            std::chrono::duration_cast<std::chrono::microseconds>(now - lastSenderReportArrival_);
        block.delaySinceLastSenderReport =
            static_cast<std::uint32_t>(std::max<long long>(0, delay.count()) * 65536 / 1000000);
    }
    return block;
}

ReceiveStats ReceivePath::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace dialer::mediaengine
