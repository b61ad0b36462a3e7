#pragma once

// Microphone processing of the device thread at 8 kHz, as the duplex record asks: high-pass
// filter, acoustic echo cancellation against what was just played, residual echo and noise
// suppression. Gains and the limiter apply to both directions. The echo canceller and the
// suppressor work on 10 ms frames, which keeps the canceller steady in double talk.
//
// The canceller is by far the dearest part of a call, and most calls have no echo to cancel
// (headsets). So it runs from the start of a call, and once it has heard the far end for a few
// seconds without either itself or the echo path detector finding an echo path, it rests with
// the suppressor: the microphone then passes as without them. The detector keeps watching and
// wakes the canceller, adapting afresh, when the microphone starts hearing the speaker. A
// wake-up that finds nothing puts off the next one for twice as long as the last.

#include <cstdint>
#include <span>

#include "Codec.h"
#include "EchoPathDetector.h"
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
    // The samples Process takes at a time: one tick (10 ms).
    static constexpr std::size_t FrameSamples() { return kTickSamples; }
    // `microphone` (FrameSamples() long) is processed in place; `played` is what the
    // speaker got over the same time.
    void Process(std::span<std::int16_t> microphone, std::span<const std::int16_t> played);

private:
    void Release();
    // Whether the canceller should rest, after a frame whose speaker `played` within the tail.
    void UpdateRest(bool played);
    // The share of the microphone the canceller took away, judged every kJudgedFrames frames.
    void MeasureCancellation(std::span<const std::int16_t> microphone,
                             std::span<const std::int16_t> cleaned);

    TSVoiceDuplexParams duplex_{};
    SpeexEchoState_* echo_ = nullptr;
    SpeexPreprocessState_* preprocess_ = nullptr;
    int tailFrames_ = 0;      // the echo tail, in frames, and a margin
    int quietFrames_ = 0;     // frames since the speaker was last audible
    bool echoActive_ = true;  // the canceller's output is in use
    EchoPathDetector detector_;
    bool resting_ = false;
    bool echoHeard_ = false;     // since the canceller started or woke
    int framesWithoutEcho_ = 0;  // of the speaker playing, since the last sign of one
    int echoFrames_ = 0;         // with signs of an echo path since it woke, up to lasting
    int holdOffFrames_ = 0;      // before the detector may wake the canceller again
    int backOffFrames_ = 0;      // the hold-off after the next rest
    struct Cancellation {        // what the canceller takes away, over the frames measured so far
        std::int64_t in = 0;
        std::int64_t out = 0;
        int frames = 0;
        bool foundEcho = false;  // in the last frames judged
    } cancellation_;
    MicrophoneHighPass highPass_;
};

// Scales by gain / 32768 and saturates; with `limit` peaks above three quarters of full
// scale are softened instead of clipped.
void ApplyGain(std::span<std::int16_t> samples, int gain, bool limit);

}  // namespace dialer::mediaengine
