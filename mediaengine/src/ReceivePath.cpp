#include "ReceivePath.h"

#include <speex/speex_jitter.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace dialer::mediaengine {

namespace {

constexpr std::size_t kMaxPayloadBytes = 2048;
constexpr std::size_t kMaxPacketSamples = 1920;  // 240 ms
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
// Audio is a pause when it is 25 dB below the recent peak or quieter than -50 dBFS.
constexpr std::int64_t kQuietEnergyPerSample = 100 * 100;
constexpr std::int64_t kPauseBelowPeak = 316;

}  // namespace

ReceivePath::ReceivePath(const TSVoiceDecodeSettings& settings)
    : settings_(settings), taken_(kMaxPayloadBytes), pcm_(2 * kMaxPacketSamples) {}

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
    started_ = synced_ = false;
    nextStop_.reset();
    pcmRead_ = pcmEnd_ = 0;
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
        started_ = synced_ = false;
        nextStop_.reset();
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
    PutPacket(*rtp);
}

// The packet goes into the jitter buffer whole (one entry instead of one per frame); it is
// split into frames only to check that it can be decoded and how long it plays.
void ReceivePath::PutPacket(const RtpPacket& packet) {
    std::size_t samples = 0;
    for (std::span<const std::uint8_t> rest = packet.payload; !rest.empty();) {
        const std::optional<FrameSize> frame = decoder_->NextFrame(rest);
        if (!frame || frame->bytes == 0 || frame->bytes > rest.size() || frame->samples == 0 ||
            frame->samples > kMaxPacketSamples) {
            ++stats_.dropped;
            return;
        }
        samples += frame->samples;
        rest = rest.subspan(frame->bytes);
    }
    if (samples == 0 || samples > kMaxPacketSamples || packet.payload.size() > kMaxPayloadBytes) {
        ++stats_.dropped;
        return;
    }
    JitterBufferPacket entry{};
    entry.data = const_cast<char*>(reinterpret_cast<const char*>(packet.payload.data()));
    entry.len = static_cast<spx_uint32_t>(packet.payload.size());
    entry.timestamp = packet.header.timestamp;
    entry.span = codec_->Description().Ticks(samples);
    entry.sequence = packet.header.sequence;
    entry.user_data = static_cast<spx_uint32_t>(samples);
    jitter_buffer_put(buffer_, &entry);  // copies the payload
    started_ = true;
    timingsChanged_ = timingsChanged_ || !nextStop_ ||
                      static_cast<std::int32_t>(packet.header.timestamp - *nextStop_) < 0;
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

bool ReceivePath::TakeNext() {
    if (pcmRead_ > 0) {  // what is left moves to the front, making room behind it
        std::copy(pcm_.begin() + static_cast<std::ptrdiff_t>(pcmRead_),
                  pcm_.begin() + static_cast<std::ptrdiff_t>(pcmEnd_), pcm_.begin());
        pcmEnd_ -= pcmRead_;
        pcmRead_ = 0;
    }
    std::unique_lock lock(mutex_);
    const std::size_t codecFrame =
        codec_ != nullptr ? static_cast<std::size_t>(codec_->Description().frameSamples)
                          : kTickSamples;
    std::size_t samples = codecFrame;
    int result = JITTER_BUFFER_MISSING;
    if (buffer_ != nullptr && started_) {
        const CodecDescription& description = codec_->Description();
        const auto desired = static_cast<spx_int32_t>(description.Ticks(codecFrame));
        JitterBufferPacket entry{};
        entry.data = reinterpret_cast<char*>(taken_.data());
        entry.len = static_cast<spx_uint32_t>(taken_.size());
        spx_int32_t offset = 0;
        result = jitter_buffer_get(buffer_, &entry, desired, &offset);
        if (result == JITTER_BUFFER_OK) {
            timingsChanged_ = synced_ = true;
            lastPacketSamples_ = entry.user_data;
            lock.unlock();
            // A negative offset: the packet came late and its start has been concealed
            // already; that part is left out.
            const std::size_t skip = offset < 0
                                         ? static_cast<std::size_t>(-offset) * kVoiceRate /
                                               static_cast<std::size_t>(description.clockRate)
                                         : 0;
            const std::size_t frames = DecodePacket(
                std::span(taken_.data(), std::min<std::size_t>(entry.len, taken_.size())), skip);
            lock.lock();
            stats_.decodedFrames += frames;
            return static_cast<spx_int32_t>(entry.span) + offset < desired;
        }
        if (entry.span > 0) {
            samples = std::clamp<std::size_t>(static_cast<std::size_t>(entry.span) * kVoiceRate /
                                                  static_cast<std::size_t>(description.clockRate),
                                              1, 4 * codecFrame);
        }
    }
    // Lost, late, or a step the buffer inserts to grow its delay: all are concealed.
    const bool conceal = result != JITTER_BUFFER_OK && decoder_ && settings_.concealment != 0;
    if (conceal) {
        ++stats_.concealedFrames;
    }
    lock.unlock();
    const std::span<std::int16_t> out(pcm_.data() + pcmEnd_, samples);
    if (conceal) {
        decoder_->Conceal(out);
    } else {
        std::fill(out.begin(), out.end(), 0);
    }
    pcmEnd_ += samples;
    return false;
}

// Decodes frame by frame after pcmEnd_, leaving out the first `skip` samples; the number of
// frames decoded.
std::size_t ReceivePath::DecodePacket(std::span<const std::uint8_t> payload, std::size_t skip) {
    std::size_t frames = 0;
    while (!payload.empty()) {
        const std::optional<FrameSize> frame = decoder_->NextFrame(payload);
        if (!frame || frame->bytes == 0 || frame->bytes > payload.size() ||
            pcmEnd_ + frame->samples > pcm_.size()) {
            break;
        }
        if (skip >= frame->samples) {  // wholly past: not decoded, as if never received
            skip -= frame->samples;
        } else {
            const std::span<std::int16_t> out(pcm_.data() + pcmEnd_, frame->samples);
            decoder_->Decode(payload.first(frame->bytes), out);
            if (skip > 0) {
                std::copy(out.begin() + static_cast<std::ptrdiff_t>(skip), out.end(), out.begin());
            }
            pcmEnd_ += frame->samples - skip;
            skip = 0;
            ++frames;
        }
        payload = payload.subspan(frame->bytes);
    }
    return frames;
}

void ReceivePath::Playout(std::span<std::int16_t> out) {
    std::size_t filled = 0;
    // A packet that ends less than a frame after the playout point (it came late) is never
    // the last one taken: the jitter buffer then counts it as buffered less than nothing.
    bool shortRest = false;
    while (filled < out.size() || shortRest) {
        if (pcmRead_ == pcmEnd_ || shortRest) {
            shortRest = TakeNext();
            continue;
        }
        const std::size_t take = std::min(out.size() - filled, pcmEnd_ - pcmRead_);
        std::copy_n(pcm_.begin() + static_cast<std::ptrdiff_t>(pcmRead_), take,
                    out.begin() + static_cast<std::ptrdiff_t>(filled));
        pcmRead_ += take;
        filled += take;
    }
    NotePause(out);

    std::lock_guard lock(mutex_);
    if (buffer_ == nullptr || !started_) {
        return;
    }
    // The delay is worked out again only when a timing changed, and at most every 30 ms
    // (it costs as much as the rest of the receive path).
    samplesSinceDelayUpdate_ += out.size();
    if (settings_.adaptive != 0 && timingsChanged_ &&
        samplesSinceDelayUpdate_ >= kDelayUpdateSamples &&
        (pause_ || samplesSinceDelayUpdate_ >= kForcedDelayUpdateSamples)) {
        samplesSinceDelayUpdate_ = 0;
        // An adjustment shifts the timings: then the next update looks again.
        timingsChanged_ = jitter_buffer_update_delay(buffer_, nullptr, nullptr) != 0;
    }
    // Arrival timings are measured from the first sample not yet played.
    const std::uint32_t remaining = codec_->Description().Ticks(pcmEnd_ - pcmRead_);
    jitter_buffer_remaining_span(buffer_, remaining);
    if (synced_) {
        nextStop_ =
            static_cast<std::uint32_t>(jitter_buffer_get_pointer_timestamp(buffer_)) - remaining;
    }
    // A backlog beyond the longest delay allowed is dropped, looked at every 100 ms.
    samplesSinceBacklogCheck_ += out.size();
    if (samplesSinceBacklogCheck_ < kBacklogCheckSamples) {
        return;
    }
    samplesSinceBacklogCheck_ = 0;
    spx_int32_t available = 0;
    jitter_buffer_ctl(buffer_, JITTER_BUFFER_GET_AVAILABLE_COUNT, &available);
    const long long backlogMs = static_cast<long long>(available) *
                                static_cast<long long>(lastPacketSamples_) * 1000 / kVoiceRate;
    if (settings_.maxDelayMs > 0 && backlogMs > settings_.maxDelayMs) {
        jitter_buffer_reset(buffer_);
        started_ = synced_ = false;
        nextStop_.reset();
    }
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
    // The peak decays by about 3 dB a second at 10 ms a call.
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
