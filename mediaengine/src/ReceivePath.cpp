#include "ReceivePath.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "SampleEnergy.h"

namespace dialer::mediaengine {

namespace {

constexpr std::size_t kMaxPayloadBytes = 2048;
constexpr std::size_t kMaxPacketSamples = 1920;  // 240 ms
constexpr std::size_t kBufferedPackets = 128;
constexpr std::size_t kMaxEventsKept = 256;
constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;
constexpr std::size_t kBacklogCheckSamples = 800;
constexpr std::size_t kDelayUpdateSamples = 240;  // 30 ms
// The delay is changed in pauses, where dropping or stretching 10 ms goes unheard; in
// speech without a pause it is changed after this long all the same.
constexpr std::size_t kForcedDelayUpdateSamples = 16000;  // 2 s
// Audio is a pause when it is 25 dB below the recent peak or quieter than -50 dBFS.
constexpr std::int64_t kQuietEnergyPerSample = 100 * 100;
constexpr std::int64_t kPauseBelowPeak = 316;

// The longest delay in RTP ticks, 0 for none.
std::uint32_t MaxDelayTicks(const TSVoiceDecodeSettings& settings, const CodecType* codec) {
    if (codec == nullptr || settings.maxDelayMs <= 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(settings.maxDelayMs) *
                                      codec->Description().clockRate / 1000);
}

// A local time in ticks of the clock rate.
std::int64_t LocalTicks(ReceivePath::Clock::time_point time, int clockRate) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() *
           clockRate / 1000000;
}

}  // namespace

ReceivePath::ReceivePath(const TSVoiceDecodeSettings& settings)
    : settings_(settings), pcm_(2 * kMaxPacketSamples) {}

ReceivePath::~ReceivePath() = default;

void ReceivePath::SetCodec(const CodecType* codec) {
    std::unique_ptr<Decoder> decoder = codec != nullptr ? codec->MakeDecoder() : nullptr;
    std::lock_guard lock(mutex_);
    codec_ = decoder ? codec : nullptr;
    decoder_ = std::move(decoder);
    pcmRead_ = pcmEnd_ = 0;
    peakEnergy_ = 0;
    pause_ = true;
    if (codec_ != nullptr) {
        const CodecDescription& description = codec_->Description();
        buffer_.Configure(description.Ticks(static_cast<std::size_t>(description.frameSamples)),
                          kBufferedPackets, kMaxPayloadBytes);
        buffer_.SetMaxDelay(MaxDelayTicks(settings_, codec_));
    }
}

void ReceivePath::SetSettings(const TSVoiceDecodeSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    buffer_.SetMaxDelay(MaxDelayTicks(settings_, codec_));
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
        buffer_.Reset();
    }
    stats_.remoteSsrc = rtp->header.ssrc;
    if (rtp->header.payloadType == kTelephoneEventPayloadType) {
        ++stats_.packets;
        NoteSequence(rtp->header.sequence);
        NoteEvent(*rtp);
        return;
    }
    if (codec_ == nullptr || rtp->header.payloadType != codec_->Description().payloadType) {
        ++stats_.dropped;  // comfort noise and foreign payload types are not played
        return;
    }
    NoteSequence(rtp->header.sequence);
    // Interarrival jitter in RTP clock units.
    const auto clockRate = codec_->Description().clockRate;
    const std::int64_t arrivalTicks = LocalTicks(arrival, clockRate);
    const std::int64_t transit = arrivalTicks - static_cast<std::int64_t>(rtp->header.timestamp);
    if (lastTransit_) {
        const double difference = std::abs(static_cast<double>(transit - *lastTransit_));
        jitter_ += (difference - jitter_) / 16.0;
    }
    lastTransit_ = transit;
    if (PutPacket(*rtp, static_cast<std::uint32_t>(arrivalTicks))) {
        ++stats_.packets;
    } else {
        ++stats_.dropped;
    }
}

// The packet goes into the jitter buffer whole (one entry instead of one per frame); it is
// split into frames only to check that it can be decoded and how long it plays.
bool ReceivePath::PutPacket(const RtpPacket& packet, std::uint32_t arrival) {
    std::size_t samples = 0;
    for (std::span<const std::uint8_t> rest = packet.payload; !rest.empty();) {
        const std::optional<FrameSize> frame = decoder_->NextFrame(rest);
        if (!frame || frame->bytes == 0 || frame->bytes > rest.size() || frame->samples == 0 ||
            frame->samples > kMaxPacketSamples) {
            return false;
        }
        samples += frame->samples;
        rest = rest.subspan(frame->bytes);
    }
    if (samples == 0 || samples > kMaxPacketSamples || packet.payload.size() > kMaxPayloadBytes) {
        return false;
    }
    // Copied: a duplicate, one too late to play, or one with no room left is dropped.
    return buffer_.Put(packet.payload, packet.header.timestamp,
                       codec_->Description().Ticks(samples), static_cast<std::uint32_t>(samples),
                       arrival);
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

void ReceivePath::TakeNext(Clock::time_point now) {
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
    JitterBuffer::Take take = JitterBuffer::Take::kMissing;
    if (codec_ != nullptr) {
        const CodecDescription& description = codec_->Description();
        JitterBuffer::Taken taken;
        take = buffer_.Next(description.Ticks(codecFrame), settings_.adaptive != 0, taken,
                            static_cast<std::uint32_t>(LocalTicks(now, description.clockRate)));
        const auto toSamples = [&](std::uint32_t ticks) {
            return static_cast<std::size_t>(ticks) * kVoiceRate /
                   static_cast<std::size_t>(description.clockRate);
        };
        if (take == JitterBuffer::Take::kPacket) {
            // The payload stays where it is until the next take, which is ours: it is decoded
            // without the lock. A packet that came late, after its start was concealed
            // already, plays only the rest.
            lock.unlock();
            decodedFrames_ += DecodePacket(
                taken.payload,
                taken.offset < 0 ? toSamples(static_cast<std::uint32_t>(-taken.offset)) : 0);
            return;
        }
        samples = std::clamp<std::size_t>(toSamples(taken.span), 1, 4 * codecFrame);
    }
    // Lost, late, or a step that grows the delay: all are concealed.
    const bool conceal = decoder_ && settings_.concealment != 0;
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

void ReceivePath::Playout(std::span<std::int16_t> out, Clock::time_point now) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        if (pcmRead_ == pcmEnd_) {
            TakeNext(now);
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
    stats_.decodedFrames += decodedFrames_;
    decodedFrames_ = 0;
    if (codec_ == nullptr) {
        return;
    }
    const CodecDescription& description = codec_->Description();
    // Arrival timings are measured from the first sample not yet played.
    buffer_.SetUnplayed(description.Ticks(pcmEnd_ - pcmRead_));
    // The delay changes in pauses, where leaving out or stretching a few milliseconds goes
    // unheard, at most every 30 ms.
    samplesSinceDelayUpdate_ += out.size();
    if (settings_.adaptive != 0 && samplesSinceDelayUpdate_ >= kDelayUpdateSamples &&
        (pause_ || samplesSinceDelayUpdate_ >= kForcedDelayUpdateSamples)) {
        samplesSinceDelayUpdate_ = 0;
        buffer_.AdjustDelay();
    }
    // A backlog beyond the longest delay allowed is dropped, looked at every 100 ms.
    samplesSinceBacklogCheck_ += out.size();
    if (samplesSinceBacklogCheck_ < kBacklogCheckSamples) {
        return;
    }
    samplesSinceBacklogCheck_ = 0;
    const long long backlogMs = static_cast<long long>(buffer_.Backlog()) * 1000 /
                                static_cast<long long>(description.clockRate);
    if (settings_.maxDelayMs > 0 && backlogMs > settings_.maxDelayMs) {
        buffer_.Reset();
    }
}

// Energy of samples a quarter as loud (so a sixteenth as much), by blocks of 16 summed in 32
// bits: the compiler turns it into a few multiply-add vector instructions.
void ReceivePath::NotePause(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    const auto energy = static_cast<std::int64_t>(SampleEnergy(samples));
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
