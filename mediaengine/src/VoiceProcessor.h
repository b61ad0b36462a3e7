#pragma once

// Microphone processing of the media thread at 8 kHz, as the duplex record asks: high-pass
// filter, acoustic echo cancellation against what was just played, residual echo and noise
// suppression. Gains and the limiter apply to both directions. The echo canceller and the
// suppressor work on 10 ms frames, which keeps the canceller steady in double talk.

#include <cstdint>
#include <span>

#include "MicrophoneHighPass.h"
#include "mediaengine/MediaEngine.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace dialer::mediaengine {

class VoiceProcessor {
public:
    VoiceProcessor() = default;
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    static constexpr std::size_t kMaxFrameSamples = 160;  // 20 ms

    void Configure(const TSVoiceDuplexParams& duplex);
    // The samples Process takes at a time (10 ms); never more than kMaxFrameSamples, for
    // which callers keep room.
    std::size_t FrameSamples() const { return frameSamples_; }
    // `microphone` (FrameSamples() long) is processed in place; `played` is what the
    // speaker got over the same time.
    void Process(std::span<std::int16_t> microphone, std::span<const std::int16_t> played);

private:
    void Release();

    TSVoiceDuplexParams duplex_{};
    SpeexEchoState_* echo_ = nullptr;
    SpeexPreprocessState_* preprocess_ = nullptr;
    std::size_t frameSamples_ = 80;
    int tailFrames_ = 0;      // the echo tail, in frames, and a margin
    int quietFrames_ = 0;     // frames since the speaker was last audible
    bool echoActive_ = true;  // the canceller's output is in use
    MicrophoneHighPass highPass_;
};

// Scales by gain / 32768 and saturates; with `limit` peaks above three quarters of full
// scale are softened instead of clipped.
void ApplyGain(std::span<std::int16_t> samples, int gain, bool limit);

}  // namespace dialer::mediaengine
