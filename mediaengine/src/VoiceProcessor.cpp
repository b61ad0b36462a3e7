#include "VoiceProcessor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "Codec.h"
#include "SampleEnergy.h"

namespace dialer::mediaengine {

namespace {

constexpr std::int64_t kKnee = 24576;  // the limiter's knee
// The canceller and the suppressor work on 10 ms frames. The canceller's adaptation steps
// grow with its frame: on 20 ms frames, when both ends of a call talk at once and there is
// no echo to find (headsets), it learns the far voice into the near one and sends it back;
// the far canceller takes that for echo of its own, and both ends hear loud noise or silence.
constexpr int kEchoMarginSamples = 160;  // beyond the echo tail before the canceller rests
constexpr std::int64_t kAudibleSampleEnergy = 100 * 100;

// Resting and waking, in 10 ms frames. At the start of a call and after a wake-up the
// canceller rests after 3 s of the far end speaking without a sign of an echo path (once one
// was heard, faint signs count too). Signs over 5 s show a lasting path, and no false alarm:
// the canceller then rests only after 10 s without even a faint sign, as a path that is really
// there can hide for a while behind both ends talking at once. The hold-off before the
// detector may wake it again doubles with each rest, from 5 s up to a minute, and starts
// again from 5 s once a path proved lasting.
constexpr int kProbeFrames = 300;
constexpr int kLastingEchoFrames = 500;
constexpr int kEchoGoneFrames = 1000;
constexpr int kFirstBackOffFrames = 500;
constexpr int kLongestBackOffFrames = 6000;
// The canceller shows an echo path itself when it takes 12 dB or more out of an audible
// microphone over 200 ms. Its input filter alone takes a few dB from a deep voice.
constexpr int kJudgedFrames = 20;
constexpr std::int64_t kRemovedShare = 16;

std::int64_t Energy(std::span<const std::int16_t> samples) {
    return static_cast<std::int64_t>(SampleEnergy(samples));
}

// Whether the speaker was louder than -50 dBFS (RMS 100).
bool Audible(std::span<const std::int16_t> played) {
    return Energy(played) > kAudibleSampleEnergy * static_cast<std::int64_t>(played.size());
}

// Whether a sample lies beyond the limiter's knee: the extremes of the whole span, in a loop
// without an exit that the compiler turns into vector minimum and maximum.
bool BeyondKnee(std::span<const std::int16_t> samples) {
    std::int16_t highest = 0;
    std::int16_t lowest = 0;
    for (const std::int16_t sample : samples) {
        highest = std::max(highest, sample);
        lowest = std::min(lowest, sample);
    }
    return highest > kKnee || lowest < -kKnee;
}

}  // namespace

VoiceProcessor::~VoiceProcessor() {
    Release();
}

void VoiceProcessor::Release() {
    if (preprocess_ != nullptr) {
        speex_preprocess_state_destroy(preprocess_);
        preprocess_ = nullptr;
    }
    if (echo_ != nullptr) {
        speex_echo_state_destroy(echo_);
        echo_ = nullptr;
    }
}

void VoiceProcessor::Configure(const TSVoiceDuplexParams& duplex) {
    Release();
    duplex_ = duplex;
    const bool residual = duplex.echoCanceller != 0 && duplex.residualEcho != 0;
    const int frame = static_cast<int>(FrameSamples());
    if (duplex.echoCanceller != 0) {
        const int tail = std::clamp(duplex.echoTail, 1, 8) * kVoiceRate * 64 / 1000;
        echo_ = speex_echo_state_init(frame, tail);
        tailFrames_ = (tail + kEchoMarginSamples + frame - 1) / frame;
        quietFrames_ = 0;
        echoActive_ = true;
        detector_.Configure(static_cast<std::size_t>(tail));
        resting_ = false;
        echoHeard_ = false;
        framesWithoutEcho_ = 0;
        echoFrames_ = 0;
        holdOffFrames_ = 0;
        backOffFrames_ = kFirstBackOffFrames;
        cancellation_ = {};
        int rate = kVoiceRate;
        speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    if (residual || duplex.noiseSuppressionDb > 0) {
        preprocess_ = speex_preprocess_state_init(frame, kVoiceRate);
        int off = 0;
        speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
        int denoise = duplex.noiseSuppressionDb > 0 ? 1 : 0;
        speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &denoise);
        if (denoise != 0) {
            int depth = -std::clamp(duplex.noiseSuppressionDb, 1, 60);
            speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &depth);
        }
        if (residual) {
            speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
            int depth = -10 * std::clamp(duplex.echoSuppression, 1, 9);
            speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &depth);
            speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &depth);
        }
    }
}

void VoiceProcessor::Process(std::span<std::int16_t> microphone,
                             std::span<const std::int16_t> played) {
    if (duplex_.highPass != 0) {
        highPass_.Process(microphone);
    }
    bool cancelled = false;
    const std::size_t frame = FrameSamples();
    if (echo_ != nullptr && microphone.size() == frame && played.size() == frame) {
        // No echo can reach the microphone once the speaker has been quiet for longer than
        // the echo tail: the canceller then stands aside, as it would only colour the
        // talker's voice (its input filter takes much of the band below 300 Hz at 8 kHz).
        quietFrames_ = Audible(played) ? 0 : quietFrames_ + 1;
        const bool speakerPlayed = quietFrames_ <= tailFrames_;
        detector_.Process(microphone, played, speakerPlayed);
        UpdateRest(speakerPlayed);
        const bool wanted = speakerPlayed && !resting_;
        if (wanted || echoActive_) {
            std::array<std::int16_t, FrameSamples()> cleaned{};
            speex_echo_cancellation(echo_, microphone.data(), played.data(), cleaned.data());
            if (wanted == echoActive_) {
                MeasureCancellation(microphone, std::span(cleaned).first(frame));
                std::copy_n(cleaned.begin(), frame, microphone.begin());
            } else {
                // Across one frame from the one signal to the other, without a click.
                const auto length = static_cast<std::int32_t>(frame);
                for (std::size_t i = 0; i < frame; ++i) {
                    const std::int32_t toCleaned = wanted
                                                       ? static_cast<std::int32_t>(i + 1)
                                                       : length - static_cast<std::int32_t>(i) - 1;
                    microphone[i] = static_cast<std::int16_t>(
                        (cleaned[i] * toCleaned + microphone[i] * (length - toCleaned)) / length);
                }
            }
            echoActive_ = wanted;
            cancelled = true;
        }
    }
    // The residual echo suppressor reads the canceller's latest estimate: it runs with it.
    if (preprocess_ != nullptr && microphone.size() == frame &&
        (cancelled || duplex_.noiseSuppressionDb > 0)) {
        speex_preprocess_run(preprocess_, microphone.data());
    }
}

void VoiceProcessor::UpdateRest(bool played) {
    if (resting_) {
        if (holdOffFrames_ > 0) {
            --holdOffFrames_;
        } else if (detector_.HearsEcho()) {
            // The canceller's path from before it rested is stale: it adapts afresh, and
            // quickly, as at the start of a call.
            speex_echo_state_reset(echo_);
            resting_ = false;
            echoHeard_ = true;
            framesWithoutEcho_ = 0;
            echoFrames_ = 0;
            cancellation_ = {};
        }
        return;
    }
    if (!played) {
        return;
    }
    const bool heard = detector_.HearsEcho() || cancellation_.foundEcho;
    echoHeard_ = echoHeard_ || heard;
    const bool lasting = echoFrames_ == kLastingEchoFrames;
    if (heard || (echoHeard_ && detector_.HearsFaintEcho())) {
        framesWithoutEcho_ = 0;
        echoFrames_ = std::min(echoFrames_ + 1, kLastingEchoFrames);
        if (lasting) {
            backOffFrames_ = kFirstBackOffFrames;
        }
    } else if (++framesWithoutEcho_ >= (lasting ? kEchoGoneFrames : kProbeFrames)) {
        resting_ = true;
        holdOffFrames_ = backOffFrames_;
        backOffFrames_ = std::min(2 * backOffFrames_, kLongestBackOffFrames);
    }
}

void VoiceProcessor::MeasureCancellation(std::span<const std::int16_t> microphone,
                                         std::span<const std::int16_t> cleaned) {
    cancellation_.in += Energy(microphone);
    cancellation_.out += Energy(cleaned);
    if (++cancellation_.frames < kJudgedFrames) {
        return;
    }
    const std::int64_t audible =
        kAudibleSampleEnergy * static_cast<std::int64_t>(microphone.size()) * kJudgedFrames;
    const bool found =
        cancellation_.in > audible && cancellation_.out * kRemovedShare < cancellation_.in;
    cancellation_ = {};
    cancellation_.foundEcho = found;
}

void ApplyGain(std::span<std::int16_t> samples, int gain, bool limit) {
    if (gain == 32768 && !limit) {
        return;
    }
    // Fixed point, exact to the last bit: the product has 15 fraction bits, and the limited
    // level two more so that a quarter of it stays whole.
    if (gain == 32768) {
        // Unity gain: only the limiter can change a sample, and only above the knee. Most
        // ticks stay below it, which a look at their extremes settles.
        if (!BeyondKnee(samples)) {
            return;
        }
        for (std::int16_t& sample : samples) {
            if (sample > kKnee || sample < -kKnee) {
                const std::int32_t magnitude = std::abs(static_cast<std::int32_t>(sample));
                const std::int32_t softened =
                    static_cast<std::int32_t>(kKnee) +
                    ((magnitude - static_cast<std::int32_t>(kKnee) + 2) >> 2);
                sample = static_cast<std::int16_t>(sample < 0 ? -softened : softened);
            }
        }
        return;
    }
    constexpr std::int64_t kKneeQ15 = kKnee << 15;
    for (std::int16_t& sample : samples) {
        const std::int64_t value = static_cast<std::int64_t>(sample) * gain;
        const std::int64_t magnitude = value < 0 ? -value : value;
        // Above the knee the level rises at a quarter of the rate, reaching full scale only
        // for inputs far above it.
        const std::int64_t quarters =
            limit && magnitude > kKneeQ15 ? 4 * kKneeQ15 + (magnitude - kKneeQ15) : 4 * magnitude;
        const std::int64_t rounded = (quarters + (1 << 16)) >> 17;  // half away from zero
        sample = static_cast<std::int16_t>(
            std::clamp<std::int64_t>(value < 0 ? -rounded : rounded, -32768, 32767));
    }
}

}  // namespace dialer::mediaengine
