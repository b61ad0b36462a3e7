// G.729 (Annex A bit stream) through libbcg729: 10-byte frames of 10 ms, 2-byte SID frames
// of comfort noise; lost frames are concealed by the decoder itself.

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "Codec.h"
#include "CodecTypes.h"

namespace dialer::mediaengine {

namespace {

// A full G.729 frame: 80 bits for each 10 ms tick.
constexpr std::size_t kFrameBytes = 10;
// A SID frame carrying comfort-noise parameters.
constexpr std::size_t kSidBytes = 2;

class G729Encoder final : public Encoder {
public:
    G729Encoder() : state_(initBcg729EncoderChannel(0)) {}
    ~G729Encoder() override { closeBcg729EncoderChannel(state_); }
    G729Encoder(const G729Encoder&) = delete;
    G729Encoder& operator=(const G729Encoder&) = delete;

    bool Encode(std::span<const std::int16_t> samples,
                std::vector<std::uint8_t>& payload) override {
        // Each tick of input becomes one frame; a block that is not whole ticks is refused before
        // anything is appended.
        if (state_ == nullptr || samples.size() % kTickSamples != 0) {
            return false;
        }
        for (std::size_t at = 0; at < samples.size(); at += kTickSamples) {
            std::uint8_t frame[kFrameBytes];
            std::uint8_t length = 0;
            // The encoder reports the length it wrote, and only that many bytes are appended, so a
            // frame shorter than kFrameBytes takes no more room than it needs.
            bcg729Encoder(state_, samples.data() + at, frame, &length);
            payload.insert(payload.end(), frame, frame + length);
        }
        return true;
    }

private:
    bcg729EncoderChannelContextStruct* state_;
};

class G729Decoder final : public Decoder {
public:
    G729Decoder() : state_(initBcg729DecoderChannel()) {}
    ~G729Decoder() override { closeBcg729DecoderChannel(state_); }
    G729Decoder(const G729Decoder&) = delete;
    G729Decoder& operator=(const G729Decoder&) = delete;

    std::optional<FrameSize> NextFrame(std::span<const std::uint8_t> payload) const override {
        // A payload is read ten bytes at a time, and a last 2 bytes are a SID frame: 22 bytes give
        // 10, 10 and a 2-byte SID, while a remainder of 1 or of 3 to 9 bytes is never decoded.
        if (payload.size() >= kFrameBytes) {
            return FrameSize{kFrameBytes, kTickSamples};
        }
        if (payload.size() == kSidBytes) {
            return FrameSize{kSidBytes, kTickSamples};
        }
        return std::nullopt;
    }

    void Decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out) override {
        // bcg729 writes exactly one tick, so any other size of out is filled with silence instead.
        if (state_ == nullptr || out.size() != kTickSamples) {
            std::fill(out.begin(), out.end(), 0);
            return;
        }
        const bool sid = frame.size() == kSidBytes;
        // In this call the fourth argument marks an erased frame and the fifth a SID frame, so the
        // frame length alone chooses between speech and comfort noise.
        bcg729Decoder(state_, frame.data(), static_cast<std::uint8_t>(frame.size()), 0, sid ? 1 : 0,
                      0, out.data());
    }

    void Conceal(std::span<std::int16_t> out) override {
        if (state_ == nullptr || out.size() % kTickSamples != 0) {
            Decoder::Conceal(out);
            return;
        }
        // Each tick is decoded with no bit stream and the erasure flag set, so the decoder
        // extrapolates from its own state; out must be whole ticks, or the base concealment is
        // used.
        for (std::size_t at = 0; at < out.size(); at += kTickSamples) {
            bcg729Decoder(state_, nullptr, 0, 1, 0, 0, out.data() + at);
        }
    }

private:
    bcg729DecoderChannelContextStruct* state_;
};

class G729Type final : public CodecType {
public:
    const CodecDescription& Description() const override { return description_; }
    std::unique_ptr<Encoder> MakeEncoder() const override {
        // Every encoder and decoder owns its own bcg729 channel state, so the calls on one stream
        // do not disturb another.
        return std::make_unique<G729Encoder>();
    }
    std::unique_ptr<Decoder> MakeDecoder() const override {
        return std::make_unique<G729Decoder>();
    }

private:
    CodecDescription description_{"G.729", 18, kVoiceRate, 80, 160, 80, 640, 8000};
};

}  // namespace

std::unique_ptr<CodecType> MakeG729Type() {
    return std::make_unique<G729Type>();
}

}  // namespace dialer::mediaengine
