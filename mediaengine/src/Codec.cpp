/*
 * Wraps codecs registered through a table of entry points as codec types whose coders take and
 * give 8 kHz samples, resampling around 16 kHz coders, and lists the built-in codecs. It also
 * implements the default concealment shared by decoders. After each good decode a decoder calls
 * Remember, which keeps a 40 ms history. On a loss it calls Conceal, which finds the pitch period
 * in that history when a loss run begins, repeats a smoothed copy of it and fades it out. When
 * frames return, Remember blends the repeated cycle into them.
 */
#include "Codec.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

#include "AvCodecLibrary.h"
#include "CodecTypes.h"

namespace dialer::mediaengine {

namespace {

// Concealment fades the repeated pitch period out over this many samples (120 ms), enough
// to bridge one lost 60 ms packet and a late one.
constexpr std::size_t kConcealmentFadeSamples = 960;
// 5 ms at 8 kHz: the number of samples over which Remember hands the concealment back to decoded
// audio.
constexpr std::size_t kRecoverySamples = 40;

// One-channel resampler between the engine's rate and a registered codec's.
class RateConverter {
public:
    // If speex_resampler_init fails, state_ stays null and Convert yields only zeros, so a bad
    // rate pair shows up as silence rather than a crash.
    RateConverter(int from, int to) {
        int error = 0;
        state_ = speex_resampler_init(1, static_cast<spx_uint32_t>(from),
                                      static_cast<spx_uint32_t>(to), 3, &error);
    }
    ~RateConverter() {
        if (state_ != nullptr) {
            speex_resampler_destroy(state_);
        }
    }
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Converts all of `in` into exactly out.size() samples (zeros where it gives fewer).
    void Convert(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
        spx_uint32_t inLength = static_cast<spx_uint32_t>(in.size());
        spx_uint32_t outLength = static_cast<spx_uint32_t>(out.size());
        // Failure sets outLength to 0, so the fill below zeroes the whole output. Any shortfall
        // from the resampler is zero-filled too, so callers always receive exactly out.size()
        // samples.
        if (state_ == nullptr ||
            speex_resampler_process_int(state_, 0, in.data(), &inLength, out.data(), &outLength) !=
                RESAMPLER_ERR_SUCCESS) {
            outLength = 0;
        }
        std::fill(out.begin() + outLength, out.end(), 0);
    }

private:
    SpeexResamplerState* state_ = nullptr;
};

// A codec from a table of entry points (TSVoice_RegisterCodec). Its coders run at 8 kHz
// (sample size 2) or 16 kHz (sample size 4); the engine converts the rate around them.
class RegisteredType final : public CodecType {
public:
    RegisteredType(const TSVoiceCodecTable& table, unsigned char context,
                   const TSVoiceCodecInfo& info)
        : table_(table), context_(context), sampleSize_(static_cast<std::size_t>(info.sampleSize)) {
        description_.name = info.name;
        description_.payloadType = info.payloadType;
        // sampleSize 2 gives an 8000 Hz RTP clock and 4 gives 16000. The default bit rate is then
        // 128000 or 256000 bit/s. frameSamples is pinned to 80, so AcceptsPacket only admits
        // packet lengths in whole 10 ms ticks.
        description_.clockRate = kVoiceRate * info.sampleSize / 2;
        description_.frameSamples = static_cast<int>(kTickSamples);
        description_.defaultPacketSamples = info.frameSamples;
        description_.minPacketSamples = info.minPacketSamples;
        description_.maxPacketSamples = info.maxPacketSamples;
        description_.bitRate = info.bitRate != 0 ? info.bitRate : info.sampleSize * kVoiceRate * 8;
    }

    const CodecDescription& Description() const override { return description_; }
    std::unique_ptr<Encoder> MakeEncoder() const override;
    std::unique_ptr<Decoder> MakeDecoder() const override;

    const TSVoiceCodecTable& Table() const { return table_; }
    unsigned char Context() const { return context_; }
    // Codec-rate samples per 8 kHz sample: 1 or 2.
    std::size_t RateFactor() const { return sampleSize_ / 2; }
    std::size_t SampleSize() const { return sampleSize_; }

private:
    TSVoiceCodecTable table_;
    unsigned char context_;
    std::size_t sampleSize_;
    CodecDescription description_;
};

class RegisteredEncoder final : public Encoder {
public:
    // Both directions hold a resampler even for 8 kHz coders; it is used only when RateFactor is
    // 2. The RegisteredType referenced by type_ must outlive the coder.
    RegisteredEncoder(const RegisteredType& type, TSVoiceEncoder* coder)
        : type_(type), coder_(coder), upsampler_(kVoiceRate, kVoiceRate * 2) {}
    // The coder came from the table's createEncoder and goes back through the same table's
    // releaseContext.
    ~RegisteredEncoder() override { type_.Table().releaseContext(coder_); }
    RegisteredEncoder(const RegisteredEncoder&) = delete;
    RegisteredEncoder& operator=(const RegisteredEncoder&) = delete;

    bool Encode(std::span<const std::int16_t> samples,
                std::vector<std::uint8_t>& payload) override {
        std::span<const std::int16_t> codecSamples = samples;
        // A 16 kHz coder gets twice as many samples, for example 160 samples of 20 ms become 320.
        if (type_.RateFactor() == 2) {
            wide_.resize(samples.size() * 2);
            upsampler_.Convert(samples, wide_);
            codecSamples = wide_;
        }
        const unsigned char* encoded = nullptr;
        int length = 0;
        // A nonzero return, a null buffer or a negative length all count as failure, and nothing
        // is appended to payload.
        if (coder_->encode(coder_, codecSamples.data(), static_cast<int>(codecSamples.size()),
                           &encoded, &length) != 0 ||
            encoded == nullptr || length < 0) {
            return false;
        }
        // The bytes are appended, not assigned, so the caller may already have written a header
        // into payload.
        payload.insert(payload.end(), encoded, encoded + length);
        return true;
    }

private:
    const RegisteredType& type_;
    TSVoiceEncoder* coder_;
    RateConverter upsampler_;
    std::vector<std::int16_t> wide_;
};

class RegisteredDecoder final : public Decoder {
public:
    RegisteredDecoder(const RegisteredType& type, TSVoiceDecoder* coder)
        : type_(type), coder_(coder), downsampler_(kVoiceRate * 2, kVoiceRate) {}
    ~RegisteredDecoder() override { type_.Table().releaseContext(coder_); }
    RegisteredDecoder(const RegisteredDecoder&) = delete;
    RegisteredDecoder& operator=(const RegisteredDecoder&) = delete;

    // A registered payload is split as raw samples of sampleSize bytes, at most one 10 ms tick per
    // frame. For example, sampleSize 4 and 1000 bytes give min(250, 80) = 80 samples, so the frame
    // is 320 bytes. Less than one sample yields nothing.
    std::optional<FrameSize> NextFrame(std::span<const std::uint8_t> payload) const override {
        const std::size_t sampleBytes = type_.SampleSize();
        if (payload.size() < sampleBytes) {
            return std::nullopt;
        }
        const std::size_t samples = std::min(payload.size() / sampleBytes, kTickSamples);
        return FrameSize{samples * sampleBytes, samples};
    }

    void Decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out) override {
        const short* decoded = nullptr;
        int count = 0;
        // A failed decode is treated as a loss. Conceal fills out, and Remember is skipped, so
        // lostSamples_ keeps counting and the fade continues.
        if (coder_->decode(coder_, frame.data(), static_cast<int>(frame.size()), &decoded,
                           &count) != 0 ||
            decoded == nullptr || count < 0) {
            Conceal(out);
            return;
        }
        const std::span<const std::int16_t> samples(decoded, static_cast<std::size_t>(count));
        if (type_.RateFactor() == 2) {
            downsampler_.Convert(samples, out);
        } else {
            // At 8 kHz the decoded samples are truncated or zero-padded to exactly out.size().
            const std::size_t take = std::min(samples.size(), out.size());
            std::copy_n(samples.begin(), take, out.begin());
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(take), out.end(), 0);
        }
        // Only good audio reaches Remember. It is the point where a loss run ends and where the
        // history grows.
        Remember(out);
    }

private:
    const RegisteredType& type_;
    TSVoiceDecoder* coder_;
    RateConverter downsampler_;
};

std::unique_ptr<Encoder> RegisteredType::MakeEncoder() const {
    TSVoiceEncoder* coder = table_.createEncoder(context_);
    // A coder without an encode function is released at once. Returning nullptr tells the caller
    // the codec cannot be used.
    if (coder == nullptr || coder->encode == nullptr) {
        if (coder != nullptr) {
            table_.releaseContext(coder);
        }
        return nullptr;
    }
    return std::make_unique<RegisteredEncoder>(*this, coder);
}

std::unique_ptr<Decoder> RegisteredType::MakeDecoder() const {
    TSVoiceDecoder* coder = table_.createDecoder(context_);
    if (coder == nullptr || coder->decode == nullptr) {
        if (coder != nullptr) {
            table_.releaseContext(coder);
        }
        return nullptr;
    }
    return std::make_unique<RegisteredDecoder>(*this, coder);
}

}  // namespace

// The history needs kWindow + kMaxPitch = 280 samples before any lag is tried; with 160 samples of
// history the result is min(80, 160) = 80. The score is cross / sqrt(energy × recentEnergy), which
// lies between −1 and 1. A strict > keeps the shortest of equally good lags.
std::size_t Decoder::PitchPeriod() const {
    // The lag of the strongest normalised autocorrelation of the latest 20 ms, between
    // 2.5 ms and 15 ms; a whole 10 ms when nothing repeats (unvoiced sound or noise).
    constexpr std::size_t kWindow = 160;
    const std::size_t available = historySize_;
    std::size_t best = std::min<std::size_t>(kTickSamples, available);
    if (available < kWindow + kMaxPitch) {
        return best;
    }
    const std::int16_t* recent = HistoryEnd() - kWindow;
    std::int64_t recentEnergy = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        recentEnergy += static_cast<std::int64_t>(recent[i]) * recent[i];
    }
    double bestScore = 0.3;  // below this the signal does not repeat
    for (std::size_t lag = kMinPitch; lag <= kMaxPitch; ++lag) {
        const std::int16_t* earlier = recent - lag;
        std::int64_t cross = 0;
        std::int64_t energy = 0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            cross += static_cast<std::int64_t>(recent[i]) * earlier[i];
            energy += static_cast<std::int64_t>(earlier[i]) * earlier[i];
        }
        // Anti-correlated lags, and lags whose earlier window is silent, cannot be the period.
        if (cross <= 0 || energy == 0) {
            continue;
        }
        const double score = static_cast<double>(cross) / std::sqrt(static_cast<double>(energy));
        // The +1 keeps a silent recent window from dividing by zero; such a window then scores 0
        // and keeps the default.
        const double normalised = score / std::sqrt(static_cast<double>(recentEnergy) + 1.0);
        if (normalised > bestScore) {
            bestScore = normalised;
            best = lag;
        }
    }
    return best;
}

void Decoder::PrepareCycle() {
    pitch_ = PitchPeriod();
    if (historySize_ == 0 || pitch_ == 0) {
        return;
    }
    // The last pitch period, repeated. Speech is never exactly periodic, so where the
    // period wraps round its end is blended over a quarter period into the samples that
    // preceded its start, and the first join after the last good sample takes the step
    // the signal took one period earlier, its offset fading over the same quarter period.
    // Without this every join is a click.
    const std::int16_t* cycle = HistoryEnd() - pitch_;
    std::copy_n(cycle, pitch_, cycle_.begin());
    // A quarter of the period, at least 1: a pitch of 80 gives a blend of 20.
    blend_ = std::max<std::size_t>(pitch_ / 4, 1);
    // Blending needs the period before the cycle plus one sample ahead of the cycle: 2 × 120 + 1 =
    // 241 samples for the longest pitch. With less, the cycle repeats unsmoothed.
    if (historySize_ < 2 * pitch_ + 1) {
        entryOffset_ = 0;
        return;
    }
    const std::int16_t* earlier = cycle - pitch_;
    // The last blend_ samples slide toward the period before, whose samples precede the cycle
    // start, so the wrap from end to start continues smoothly. For pitch 80 the weights run from
    // 1/21 at i = 60 to 20/21 at i = 79.
    for (std::size_t i = pitch_ - blend_; i < pitch_; ++i) {
        const double weight =
            static_cast<double>(i - (pitch_ - blend_) + 1) / static_cast<double>(blend_ + 1);
        cycle_[i] =
            static_cast<std::int16_t>(std::lround(cycle[i] * (1 - weight) + earlier[i] * weight));
    }
    // cycle[0] follows cycle[-1] in the signal but will follow the last good sample. The
    // difference between the two is added to the first samples and shrinks to nothing over blend_.
    entryOffset_ = static_cast<int>(HistoryEnd()[-1]) - static_cast<int>(cycle[-1]);
}

// Returns silence past 960 lost samples, or when there is no history or no cycle.
std::int16_t Decoder::ConcealedSample(std::size_t lost) const {
    if (historySize_ == 0 || pitch_ == 0 || lost >= kConcealmentFadeSamples) {
        return 0;
    }
    // The pitch cycle again and again: full strength for 10 ms, then fading out.
    double repeated = cycle_[lost % pitch_];
    if (lost < blend_) {
        repeated +=
            entryOffset_ * static_cast<double>(blend_ - lost) / static_cast<double>(blend_ + 1);
    }
    // Linear fade between 80 and 960 lost samples: at 520 lost the gain is 1 − 440/880 = 0.5.
    if (lost >= kTickSamples) {
        repeated *= 1.0 - static_cast<double>(lost - kTickSamples) /
                              static_cast<double>(kConcealmentFadeSamples - kTickSamples);
    }
    return static_cast<std::int16_t>(std::clamp(std::lround(repeated), -32768L, 32767L));
}

void Decoder::Conceal(std::span<std::int16_t> out) {
    // The cycle is prepared only at the first lost sample of a run. Later concealed frames
    // continue the same cycle and fade instead of restarting them.
    if (lostSamples_ == 0) {
        PrepareCycle();
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = ConcealedSample(lostSamples_ + i);
    }
    lostSamples_ += out.size();
}

void Decoder::Remember(std::span<std::int16_t> decoded) {
    // The weight rises from 1/41 to 40/41 across the overlap. The concealment is taken at the
    // positions that would have followed the lost run.
    if (lostSamples_ > 0) {
        // Back from a loss: the concealment hands over to the stream over 5 ms.
        const std::size_t overlap = std::min(kRecoverySamples, decoded.size());
        for (std::size_t i = 0; i < overlap; ++i) {
            const double weight = static_cast<double>(i + 1) / static_cast<double>(overlap + 1);
            decoded[i] = static_cast<std::int16_t>(
                decoded[i] * weight + ConcealedSample(lostSamples_ + i) * (1 - weight));
        }
        lostSamples_ = 0;
    }
    // Keep the latest kHistory samples, the newest last.
    const std::size_t take = std::min(decoded.size(), kHistory);
    // The window holds 640 samples. Example: historyEnd_ 560 plus 160 new samples would overrun,
    // so [240, 560) moves to the start, historyEnd_ becomes 320 and the frame lands at 320 to 480.
    if (historyEnd_ + take > window_.size()) {
        std::copy(window_.begin() + static_cast<std::ptrdiff_t>(historyEnd_ - kHistory),
                  window_.begin() + static_cast<std::ptrdiff_t>(historyEnd_), window_.begin());
        historyEnd_ = kHistory;
    }
    std::copy(decoded.end() - static_cast<std::ptrdiff_t>(take), decoded.end(),
              window_.begin() + static_cast<std::ptrdiff_t>(historyEnd_));
    historyEnd_ += take;
    // Counts only real samples, capped at kHistory. The zeros before the first good frame never
    // count, so PitchPeriod waits for real history.
    historySize_ = std::min(kHistory, historySize_ + take);
}

// The order here is the order the engine lists the built-in codecs.
std::vector<std::unique_ptr<CodecType>> BuiltinCodecs() {
    std::vector<std::unique_ptr<CodecType>> codecs;
    codecs.push_back(MakeG711Type(true));
    codecs.push_back(MakeG711Type(false));
    codecs.push_back(MakeG729Type());
    codecs.push_back(MakeG723Type(AvCodecLibrary::Process()));
    return codecs;
}

std::unique_ptr<CodecType> MakeRegisteredCodec(const TSVoiceCodecTable& table,
                                               unsigned char context) {
    // All five entry points are required; a failed describe call also rejects the table.
    if (table.releaseContext == nullptr || table.createEncoder == nullptr ||
        table.createDecoder == nullptr || table.describeCodec == nullptr ||
        table.describeDecoder == nullptr) {
        return nullptr;
    }
    TSVoiceCodecInfo info{};
    TSVoiceCodecInfo decoderInfo{};
    if (table.describeCodec(context, &info) != 0 ||
        table.describeDecoder(context, &decoderInfo) != 0) {
        return nullptr;
    }
    // Rules for a usable codec: a non-empty name, an RTP payload type from 0 to 127, an 8 or 16
    // kHz sample size shared by encoder and decoder, a minimum of at least one tick, and min ≤
    // default ≤ max packet length.
    const bool usable = info.name != nullptr && info.name[0] != '\0' && info.payloadType >= 0 &&
                        info.payloadType < 128 && (info.sampleSize == 2 || info.sampleSize == 4) &&
                        info.minPacketSamples >= static_cast<int>(kTickSamples) &&
                        info.minPacketSamples <= info.maxPacketSamples &&
                        info.frameSamples >= info.minPacketSamples &&
                        info.frameSamples <= info.maxPacketSamples &&
                        decoderInfo.sampleSize == info.sampleSize;
    if (!usable) {
        return nullptr;
    }
    return std::make_unique<RegisteredType>(table, context, info);
}

}  // namespace dialer::mediaengine
