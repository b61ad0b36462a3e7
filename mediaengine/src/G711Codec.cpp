// G.711 mu-law and A-law: one byte per sample, any number of samples per packet.

#include <array>

#include "Codec.h"
#include "CodecTypes.h"

namespace dialer::mediaengine {

namespace {

// Segment ends of the 13-bit (A-law) and 14-bit (mu-law) magnitudes.
constexpr std::array<int, 8> kAlawSegmentEnds = {0x1F,  0x3F,  0x7F,  0xFF,
                                                 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr std::array<int, 8> kUlawSegmentEnds = {0x3F,  0x7F,  0xFF,  0x1FF,
                                                 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 8159;

int Segment(int value, const std::array<int, 8>& ends) {
    int segment = 0;
    while (segment < 8 && value > ends[static_cast<std::size_t>(segment)]) {
        ++segment;
    }
    return segment;
}

class G711Encoder final : public Encoder {
public:
    explicit G711Encoder(bool ulaw) : ulaw_(ulaw) {}
    bool Encode(std::span<const std::int16_t> samples,
                std::vector<std::uint8_t>& payload) override {
        for (const std::int16_t sample : samples) {
            payload.push_back(ulaw_ ? LinearToUlaw(sample) : LinearToAlaw(sample));
        }
        return true;
    }

private:
    bool ulaw_;
};

class G711Decoder final : public Decoder {
public:
    explicit G711Decoder(bool ulaw) : ulaw_(ulaw) {}
    std::optional<FrameSize> NextFrame(std::span<const std::uint8_t> payload) const override {
        if (payload.empty()) {
            return std::nullopt;
        }
        const std::size_t bytes = std::min(payload.size(), kTickSamples);
        return FrameSize{bytes, bytes};
    }
    void Decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out) override {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] =
                i < frame.size() ? (ulaw_ ? UlawToLinear(frame[i]) : AlawToLinear(frame[i])) : 0;
        }
        Remember(out);
    }

private:
    bool ulaw_;
};

class G711Type final : public CodecType {
public:
    explicit G711Type(bool ulaw)
        : ulaw_(ulaw),
          description_{
              ulaw ? "G.711 uLaw" : "ALaw", ulaw ? 0 : 8, kVoiceRate, 80, 160, 80, 640, 64000} {}
    const CodecDescription& Description() const override { return description_; }
    std::unique_ptr<Encoder> MakeEncoder() const override {
        return std::make_unique<G711Encoder>(ulaw_);
    }
    std::unique_ptr<Decoder> MakeDecoder() const override {
        return std::make_unique<G711Decoder>(ulaw_);
    }

private:
    bool ulaw_;
    CodecDescription description_;
};

}  // namespace

std::uint8_t LinearToUlaw(std::int16_t sample) {
    int value = sample >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    value = std::min(value, kUlawClip) + (kUlawBias >> 2);
    const int segment = Segment(value, kUlawSegmentEnds);
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    const int code = (segment << 4) | ((value >> (segment + 1)) & 0xF);
    return static_cast<std::uint8_t>(code ^ mask);
}

std::int16_t UlawToLinear(std::uint8_t code) {
    const int inverted = ~code & 0xFF;
    int magnitude = ((inverted & 0x0F) << 3) + kUlawBias;
    magnitude <<= (inverted & 0x70) >> 4;
    return static_cast<std::int16_t>((inverted & 0x80) != 0 ? kUlawBias - magnitude
                                                            : magnitude - kUlawBias);
}

std::uint8_t LinearToAlaw(std::int16_t sample) {
    int value = sample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    const int segment = Segment(value, kAlawSegmentEnds);
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    int code = segment << 4;
    code |= segment < 2 ? (value >> 1) & 0xF : (value >> segment) & 0xF;
    return static_cast<std::uint8_t>(code ^ mask);
}

std::int16_t AlawToLinear(std::uint8_t code) {
    const int value = code ^ 0x55;
    int magnitude = (value & 0xF) << 4;
    const int segment = (value & 0x70) >> 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        magnitude = (magnitude + 0x108) << (segment - 1);
    }
    return static_cast<std::int16_t>((value & 0x80) != 0 ? magnitude : -magnitude);
}

std::unique_ptr<CodecType> MakeG711Type(bool ulaw) {
    return std::make_unique<G711Type>(ulaw);
}

}  // namespace dialer::mediaengine
