#include "VoiceProcessor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "Codec.h"

namespace dialer::mediaengine {

namespace {

constexpr double kHighPassPole = 0.924;  // about 100 Hz at 8 kHz
constexpr double kKnee = 24576.0;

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
    const int frame = static_cast<int>(kTickSamples);
    if (duplex.echoCanceller != 0) {
        const int tail = std::clamp(duplex.echoTail, 1, 8) * kVoiceRate * 64 / 1000;
        echo_ = speex_echo_state_init(frame, tail);
        int rate = kVoiceRate;
        speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    const bool residual = echo_ != nullptr && duplex.residualEcho != 0;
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
        for (std::int16_t& sample : microphone) {
            const double input = sample;
            highPassOutput_ = input - highPassInput_ + kHighPassPole * highPassOutput_;
            highPassInput_ = input;
            sample = static_cast<std::int16_t>(
                std::clamp(std::lround(highPassOutput_), -32768L, 32767L));
        }
    }
    if (echo_ != nullptr && microphone.size() == kTickSamples && played.size() == kTickSamples) {
        std::array<std::int16_t, kTickSamples> cleaned{};
        speex_echo_cancellation(echo_, microphone.data(), played.data(), cleaned.data());
        std::copy(cleaned.begin(), cleaned.end(), microphone.begin());
    }
    if (preprocess_ != nullptr && microphone.size() == kTickSamples) {
        speex_preprocess_run(preprocess_, microphone.data());
    }
}

void ApplyGain(std::span<std::int16_t> samples, int gain, bool limit) {
    if (gain == 32768 && !limit) {
        return;
    }
    const double factor = gain / 32768.0;
    for (std::int16_t& sample : samples) {
        double value = sample * factor;
        const double magnitude = std::abs(value);
        if (limit && magnitude > kKnee) {
            // Above the knee the level rises at a quarter of the rate, reaching full scale
            // only for inputs far above it.
            value = std::copysign(kKnee + (magnitude - kKnee) * 0.25, value);
        }
        sample = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
    }
}

}  // namespace dialer::mediaengine
