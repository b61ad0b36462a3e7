#include "Codec.h"

#include <speex/speex_resampler.h>

#include <algorithm>

#include "AvCodecLibrary.h"
#include "CodecTypes.h"

namespace dialer::mediaengine {

namespace {

// Concealment fades the repeated frame out over this many samples (120 ms), enough to
// bridge one lost 60 ms packet and a late one.
constexpr std::size_t kConcealmentFadeSamples = 960;

// One-channel resampler between the engine's rate and a registered codec's.
class RateConverter {
public:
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
    RegisteredEncoder(const RegisteredType& type, TSVoiceEncoder* coder)
        : type_(type), coder_(coder), upsampler_(kVoiceRate, kVoiceRate * 2) {}
    ~RegisteredEncoder() override { type_.Table().releaseContext(coder_); }
    RegisteredEncoder(const RegisteredEncoder&) = delete;
    RegisteredEncoder& operator=(const RegisteredEncoder&) = delete;

    bool Encode(std::span<const std::int16_t> samples,
                std::vector<std::uint8_t>& payload) override {
        std::span<const std::int16_t> codecSamples = samples;
        if (type_.RateFactor() == 2) {
            wide_.resize(samples.size() * 2);
            upsampler_.Convert(samples, wide_);
            codecSamples = wide_;
        }
        const unsigned char* encoded = nullptr;
        int length = 0;
        if (coder_->encode(coder_, codecSamples.data(), static_cast<int>(codecSamples.size()),
                           &encoded, &length) != 0 ||
            encoded == nullptr || length < 0) {
            return false;
        }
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
            const std::size_t take = std::min(samples.size(), out.size());
            std::copy_n(samples.begin(), take, out.begin());
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(take), out.end(), 0);
        }
        Remember(out);
    }

private:
    const RegisteredType& type_;
    TSVoiceDecoder* coder_;
    RateConverter downsampler_;
};

std::unique_ptr<Encoder> RegisteredType::MakeEncoder() const {
    TSVoiceEncoder* coder = table_.createEncoder(context_);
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

void Decoder::Conceal(std::span<std::int16_t> out) {
    // Repeat the last good frame, fading it out.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t lost = lostSamples_ + i;
        if (last_.empty() || lost >= kConcealmentFadeSamples) {
            out[i] = 0;
            continue;
        }
        const double fade = 1.0 - static_cast<double>(lost) / kConcealmentFadeSamples;
        out[i] = static_cast<std::int16_t>(last_[lost % last_.size()] * fade);
    }
    lostSamples_ += out.size();
}

void Decoder::Remember(std::span<const std::int16_t> decoded) {
    last_.assign(decoded.begin(), decoded.end());
    lostSamples_ = 0;
}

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
