#pragma once

// The codecs of the engine. Voice inside the engine is 8 kHz 16-bit mono; every encoder
// takes and every decoder gives samples at that rate, whatever runs on the wire. Received
// payloads are split into codec frames so that the jitter buffer and the concealment work
// frame by frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaengine/MediaEngine.h"

namespace dialer::mediaengine {

inline constexpr int kVoiceRate = 8000;
inline constexpr std::size_t kTickSamples = 80;  // 10 ms: the engine's processing step

struct CodecDescription {
    std::string name;
    int payloadType = 0;
    int clockRate = kVoiceRate;      // RTP clock
    int frameSamples = 80;           // 8 kHz samples per codec frame
    int defaultPacketSamples = 160;  // 20 ms
    int minPacketSamples = 80;
    int maxPacketSamples = 640;
    int bitRate = 64000;

    // RTP clock units per 8 kHz sample count.
    std::uint32_t Ticks(std::size_t samples) const {
        return static_cast<std::uint32_t>(samples * static_cast<std::size_t>(clockRate) /
                                          kVoiceRate);
    }
    bool AcceptsPacket(int samples) const {
        return samples >= minPacketSamples && samples <= maxPacketSamples &&
               samples % frameSamples == 0;
    }
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // Appends the payload of `samples` (a whole number of frames); false on failure.
    virtual bool Encode(std::span<const std::int16_t> samples,
                        std::vector<std::uint8_t>& payload) = 0;
};

struct FrameSize {
    std::size_t bytes = 0;    // length of the frame in the payload
    std::size_t samples = 0;  // 8 kHz samples it decodes to
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // The frame at the start of `payload`; nothing when the payload cannot be split there.
    virtual std::optional<FrameSize> NextFrame(std::span<const std::uint8_t> payload) const = 0;
    // Decodes one frame (as NextFrame measured it) into exactly out.size() samples.
    virtual void Decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out) = 0;
    // Fills `out` in place of a lost frame.
    virtual void Conceal(std::span<std::int16_t> out);

protected:
    // Keeps the latest decoded samples for the default concealment; after a loss it first
    // blends the start of `decoded` with the concealment, so the stream resumes smoothly.
    void Remember(std::span<std::int16_t> decoded);

private:
    static constexpr std::size_t kHistory = 320;   // 40 ms
    static constexpr std::size_t kMinPitch = 20;   // 2.5 ms: 400 Hz
    static constexpr std::size_t kMaxPitch = 120;  // 15 ms: 67 Hz

    std::size_t PitchPeriod() const;
    // Readies the cycle the concealment repeats, as a loss begins.
    void PrepareCycle();
    std::int16_t ConcealedSample(std::size_t lost) const;

    // Just past the latest good sample; the kHistory before it are the history.
    const std::int16_t* HistoryEnd() const { return window_.data() + historyEnd_; }

    // The latest good samples, newest last, end at historyEnd_. New samples are appended
    // behind them, and only when the window is full is the history moved back to its
    // start: a frame costs one copy of itself instead of a shift of the whole history.
    std::array<std::int16_t, 2 * kHistory> window_{};
    std::size_t historyEnd_ = kHistory;  // zeros before the first good sample
    std::size_t historySize_ = 0;
    std::size_t pitch_ = 0;                        // the period the concealment repeats
    std::array<std::int16_t, kMaxPitch> cycle_{};  // that period, smoothed where it wraps
    std::size_t blend_ = 1;                        // samples over which the joins are smoothed
    int entryOffset_ = 0;                          // the first join's step, beyond the signal's own
    std::size_t lostSamples_ = 0;                  // concealed since the last good frame
};

// One entry of the codec list: its description and how to make its coders.
class CodecType {
public:
    virtual ~CodecType() = default;
    virtual const CodecDescription& Description() const = 0;
    // Whether the engine lists the codec; checking opens nothing.
    virtual bool Available() const { return true; }
    // Readies the codec for a call, opening what it needs; false (reason logged) when it
    // cannot be used.
    virtual bool Prepare() const { return true; }
    // Nothing when the codec cannot be used.
    virtual std::unique_ptr<Encoder> MakeEncoder() const = 0;
    virtual std::unique_ptr<Decoder> MakeDecoder() const = 0;
};

// "G.711 uLaw" (0), "ALaw" (8), "G.729" (18), "G.723" (4), in this order.
std::vector<std::unique_ptr<CodecType>> BuiltinCodecs();

// A codec registered from outside; nothing when its description is unusable.
std::unique_ptr<CodecType> MakeRegisteredCodec(const TSVoiceCodecTable& table,
                                               unsigned char context);

// G.711 sample conversions.
std::uint8_t LinearToUlaw(std::int16_t sample);
std::int16_t UlawToLinear(std::uint8_t code);
std::uint8_t LinearToAlaw(std::int16_t sample);
std::int16_t AlawToLinear(std::uint8_t code);

}  // namespace dialer::mediaengine
