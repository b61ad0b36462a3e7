#pragma once

// Microphone processing of the media thread, 10 ms at a time at 8 kHz, as the duplex
// record asks: high-pass filter, acoustic echo cancellation against what was just played,
// residual echo and noise suppression. Gains and the limiter apply to both directions.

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

    void Configure(const TSVoiceDuplexParams& duplex);
    // `microphone` is processed in place; `played` is what the speaker got this tick.
    void Process(std::span<std::int16_t> microphone, std::span<const std::int16_t> played);

private:
    void Release();

    TSVoiceDuplexParams duplex_{};
    SpeexEchoState_* echo_ = nullptr;
    SpeexPreprocessState_* preprocess_ = nullptr;
    int tailTicks_ = 0;       // the echo tail, in ticks, and a margin
    int quietTicks_ = 0;      // ticks since the speaker was last audible
    bool echoActive_ = true;  // the canceller's output is in use
    MicrophoneHighPass highPass_;
};

// Scales by gain / 32768 and saturates; with `limit` peaks above three quarters of full
// scale are softened instead of clipped.
void ApplyGain(std::span<std::int16_t> samples, int gain, bool limit);

}  // namespace dialer::mediaengine
