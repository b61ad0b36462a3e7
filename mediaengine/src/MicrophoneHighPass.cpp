#include "MicrophoneHighPass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "SampleEnergy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dialer::mediaengine {

namespace {

// The filter: a Butterworth section at 100 Hz, -12 dB an octave (50 Hz hum -12 dB).
constexpr double kCornerHz = 100;
// The detector's low band: two Butterworth sections at 70 Hz, -24 dB an octave, so that
// even a deep voice's fundamental leaves little in it.
constexpr double kLowBandHz = 70;
constexpr double kRate = 8000;
// The detector works on the signal decimated sixteenfold, to 500 Hz: the mean of 16 samples
// is a low-pass that keeps the low band whole (-0.3 dB at 70 Hz) and has its nulls on the
// multiples of 500 Hz, so what folds into the low band comes from next to them, at least
// 16 dB down: even a voice with all its energy there would show well under the share that
// engages the filter. A sample costs the detector one addition instead of two filter
// sections.
constexpr std::size_t kDecimation = 16;
constexpr double kDecimatedRate = kRate / kDecimation;

// The sum of kDecimation (16) samples: with SSE2 two multiply-adds by one and two folds,
// about a tenth of the instructions of a plain loop.
std::int32_t GroupSum(const std::int16_t* samples) {
    static_assert(kDecimation == 16);
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8));
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(first, ones), _mm_madd_epi16(second, ones));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));  // lanes 2 3 0 1
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));  // lanes 1 0 3 2
    return _mm_cvtsi128_si32(sum);
#else
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < kDecimation; ++i) {
        sum += samples[i];
    }
    return sum;
#endif
}
// A frame holds a strong low band when it is above -61 dBFS (RMS 30) and a tenth of the
// frame's energy; speech reaches that only on its way into a pause, never for 400 ms.
constexpr double kLowBandFloor = 30.0 * 30.0;
constexpr double kLowBandShare = 0.1;
constexpr std::size_t kEngageSamples = 3200;
// Off again after 5 s worth of frames with next to nothing below 70 Hz (RMS 15).
constexpr double kCleanFloor = 15.0 * 15.0;
constexpr std::size_t kReleaseSamples = 40000;

// Second-order Butterworth sections (Q = 1/sqrt 2), bilinear transform.
MicrophoneHighPass::Coefficients Butterworth(double cornerHz, double rate, bool highPass) {
    const double w0 = 2 * std::numbers::pi * cornerHz / rate;
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    const double cosine = std::cos(w0);
    const double edge = highPass ? (1 + cosine) / 2 : (1 - cosine) / 2;
    return {edge / a0, (highPass ? -2 : 2) * edge / a0, edge / a0, -2 * cosine / a0,
            (1 - alpha) / a0};
}

const MicrophoneHighPass::Coefficients& LowBand() {
    static const MicrophoneHighPass::Coefficients coefficients =
        Butterworth(kLowBandHz, kDecimatedRate, false);
    return coefficients;
}

const MicrophoneHighPass::Coefficients& HighPass() {
    static const MicrophoneHighPass::Coefficients coefficients =
        Butterworth(kCornerHz, kRate, true);
    return coefficients;
}

}  // namespace

double MicrophoneHighPass::Section::Step(const Coefficients& c, double input) {
    const double output = c.b0 * input + state1;
    state1 = c.b1 * input - c.a1 * output + state2;
    state2 = c.b2 * input - c.a2 * output;
    return output;
}

void MicrophoneHighPass::Reset() {
    *this = MicrophoneHighPass{};
}

namespace {

// Rounds half away from zero into the sample range, without a call into the maths library
// for every sample.
std::int32_t ToSample(double value) {
    const double clamped = std::clamp(value, -32768.0, 32767.0);
    return static_cast<std::int32_t>(clamped + (clamped < 0 ? -0.5 : 0.5));
}

// Whether the frame's energy stays below `limit`. It is summed a block at a time and the sum
// stops once it passes the limit: for a voice that is within the first block or two.
bool EnergyBelow(std::span<const std::int16_t> samples, double limit) {
    constexpr std::size_t kBlock = 16;
    double total = 0;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        total += static_cast<double>(
            SampleEnergy(samples.subspan(at, std::min(kBlock, samples.size() - at))));
        if (total >= limit) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The low band's energy in the frame, from its decimation; a group of samples may span
// frames.
double MicrophoneHighPass::LowBandEnergy(std::span<const std::int16_t> samples) {
    const Coefficients& c = LowBand();
    // The sections' states in locals for the loop, so that they stay in registers.
    std::array<Section, 2> band = lowBand_;
    double low = 0;
    const auto step = [&](std::int32_t groupSum) {
        const double mean = static_cast<double>(groupSum) / kDecimation;
        const double out = band[1].Step(c, band[0].Step(c, mean));
        low += out * out;
    };
    std::size_t at = 0;
    for (; groupCount_ != 0 && at < samples.size(); ++at) {  // the group the last frame began
        groupSum_ += samples[at];
        if (++groupCount_ == kDecimation) {
            step(groupSum_);
            groupSum_ = 0;
            groupCount_ = 0;
        }
    }
    for (; at + kDecimation <= samples.size(); at += kDecimation) {
        step(GroupSum(samples.data() + at));
    }
    for (; at < samples.size(); ++at) {
        groupSum_ += samples[at];
        ++groupCount_;
    }
    lowBand_ = band;
    // Each decimated sample stands for kDecimation.
    return low * kDecimation;
}

void MicrophoneHighPass::Process(std::span<std::int16_t> samples) {
    const double low = LowBandEnergy(samples);
    // The filter runs while its output is shown or may soon be: from the first frame with a
    // strong low band, so it has settled over the 400 ms before it engages. The rest of the
    // time only the detector runs; the filter starts again from rest.
    const std::size_t count = samples.size();
    if (engaged_ || shown_ || detectedSamples_ > 0) {
        Filter(samples);
    } else {
        highPass_ = Section{};
    }
    shown_ = engaged_;
    const double length = std::max<double>(1, static_cast<double>(count));
    if (low > kLowBandFloor * length && EnergyBelow(samples, low / kLowBandShare)) {
        detectedSamples_ += count;
        cleanSamples_ = 0;
    } else {
        detectedSamples_ = 0;
        if (low < kCleanFloor * length) {
            cleanSamples_ += count;
        }
    }
    if (!engaged_ && detectedSamples_ >= kEngageSamples) {
        engaged_ = true;
    } else if (engaged_ && cleanSamples_ >= kReleaseSamples) {
        engaged_ = false;
    }
}

void MicrophoneHighPass::Filter(std::span<std::int16_t> samples) {
    const Coefficients& highPass = HighPass();
    const std::size_t count = samples.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t input = samples[i];
        const std::int32_t filtered = ToSample(highPass_.Step(highPass, input));
        if (engaged_ == shown_) {
            samples[i] = static_cast<std::int16_t>(engaged_ ? filtered : input);
        } else {
            // Across this frame from the one signal to the other, without a click.
            const auto toFiltered = static_cast<std::int64_t>(engaged_ ? i + 1 : count - i - 1);
            samples[i] = static_cast<std::int16_t>(
                (filtered * toFiltered + input * (static_cast<std::int64_t>(count) - toFiltered)) /
                static_cast<std::int64_t>(count));
        }
    }
}

}  // namespace dialer::mediaengine
