// G.711 mu-law and A-law: one byte per sample, any number of samples per packet.

#include <algorithm>
#include <bit>

#include "Codec.h"
#include "CodecTypes.h"
#include "G711Blocks.h"

namespace dialer::mediaengine {

namespace {

constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 8159;

// The segment of a 13-bit (A-law) or 14-bit (mu-law) magnitude: how many doublings it lies
// above the first segment's end (2^firstBits - 1); 8 past the last.
int Segment(int value, int firstBits) {
    return std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(value))) - firstBits);
}

class G711Encoder final : public Encoder {
public:
    // Made when a call starts: its table is built then, not on the device thread.
    explicit G711Encoder(G711Law law) : law_(law) { PrepareG711Encoding(law); }
    bool Encode(std::span<const std::int16_t> samples,
                std::vector<std::uint8_t>& payload) override {
        const std::size_t start = payload.size();
        payload.resize(start + samples.size());
        EncodeG711(law_, samples, std::span(payload).subspan(start));
        return true;
    }

private:
    G711Law law_;
};

class G711Decoder final : public Decoder {
public:
    explicit G711Decoder(G711Law law) : law_(law) {}
    std::optional<FrameSize> NextFrame(std::span<const std::uint8_t> payload) const override {
        if (payload.empty()) {
            return std::nullopt;
        }
        const std::size_t bytes = std::min(payload.size(), kTickSamples);
        return FrameSize{bytes, bytes};
    }
    void Decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out) override {
        const std::size_t take = std::min(frame.size(), out.size());
        DecodeG711(law_, frame.first(take), out);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(take), out.end(), 0);
        Remember(out);
    }

private:
    G711Law law_;
};

class G711Type final : public CodecType {
public:
    explicit G711Type(bool ulaw)
        : law_(ulaw ? G711Law::kUlaw : G711Law::kAlaw),
          description_{
              ulaw ? "G.711 uLaw" : "ALaw", ulaw ? 0 : 8, kVoiceRate, 80, 160, 80, 640, 64000} {}
    const CodecDescription& Description() const override { return description_; }
    std::unique_ptr<Encoder> MakeEncoder() const override {
        return std::make_unique<G711Encoder>(law_);
    }
    std::unique_ptr<Decoder> MakeDecoder() const override {
        return std::make_unique<G711Decoder>(law_);
    }

private:
    G711Law law_;
    CodecDescription description_;
};

// `code` or the code of the next level above or below it (same sign), whichever decodes
// nearest to `sample`. Cutting the sample to the law's 13 or 14 bits before coding, as the
// segment arithmetic does, moves every decision level by up to a step of those bits, and
// on the negative side always one way; the levels' own midpoints are the exact decisions.
// `flip` turns a code into its sign bit and a magnitude index rising with the level.
std::uint8_t Nearest(std::uint8_t code, std::int16_t sample, std::uint8_t flip,
                     std::int16_t (*toLinear)(std::uint8_t)) {
    const int plain = code ^ flip;
    const int sign = plain & 0x80;
    const int index = plain & 0x7F;
    std::uint8_t best = code;
    int bestError = std::abs(toLinear(code) - sample);
    for (const int neighbour : {index - 1, index + 1}) {
        if (neighbour < 0 || neighbour > 0x7F) {
            continue;
        }
        const auto candidate = static_cast<std::uint8_t>((sign | neighbour) ^ flip);
        const int error = std::abs(toLinear(candidate) - sample);
        if (error < bestError) {
            best = candidate;
            bestError = error;
        }
    }
    return best;
}

std::uint8_t TruncatedUlaw(std::int16_t sample) {
    int value = sample >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    value = std::min(value, kUlawClip) + (kUlawBias >> 2);
    const int segment = Segment(value, 6);
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    const int code = (segment << 4) | ((value >> (segment + 1)) & 0xF);
    return static_cast<std::uint8_t>(code ^ mask);
}

std::uint8_t TruncatedAlaw(std::int16_t sample) {
    int value = sample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    const int segment = Segment(value, 5);
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    int code = segment << 4;
    code |= segment < 2 ? (value >> 1) & 0xF : (value >> segment) & 0xF;
    return static_cast<std::uint8_t>(code ^ mask);
}

}  // namespace

std::uint8_t LinearToUlaw(std::int16_t sample) {
    return Nearest(TruncatedUlaw(sample), sample, 0xFF, UlawToLinear);
}

std::uint8_t LinearToAlaw(std::int16_t sample) {
    return Nearest(TruncatedAlaw(sample), sample, 0x55, AlawToLinear);
}

std::int16_t UlawToLinear(std::uint8_t code) {
    const int inverted = ~code & 0xFF;
    int magnitude = ((inverted & 0x0F) << 3) + kUlawBias;
    magnitude <<= (inverted & 0x70) >> 4;
    return static_cast<std::int16_t>((inverted & 0x80) != 0 ? kUlawBias - magnitude
                                                            : magnitude - kUlawBias);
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
