#pragma once

// The microphone's high-pass filter (100 Hz, second order), engaged only while the
// microphone carries what it is for: a DC offset, mains hum or rumble, found as a lasting
// share of the signal below 70 Hz. Voice alone never holds such a share for long, and a
// clean microphone's voice then passes unchanged: the filter's phase shift would alter the
// waveform for nothing. 8 kHz, a frame of 10 or 20 ms at a time; the switch either way
// fades over one frame.

#include <array>
#include <cstdint>
#include <span>

namespace dialer::mediaengine {

class MicrophoneHighPass {
public:
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };

    void Reset();
    void Process(std::span<std::int16_t> samples);
    bool Engaged() const { return engaged_; }

private:
    // One second-order section (direct form II transposed).
    struct Section {
        double state1 = 0;
        double state2 = 0;
        double Step(const Coefficients& c, double input);
    };

    double LowBandEnergy(std::span<const std::int16_t> samples);
    // Filters in place, fading in or out over the frame when the filter is switched.
    void Filter(std::span<std::int16_t> samples);

    Section highPass_;
    std::array<Section, 2> lowBand_{};  // the detector's, at 500 Hz
    std::int32_t groupSum_ = 0;         // of the samples of the group being decimated
    std::size_t groupCount_ = 0;
    std::size_t detectedSamples_ = 0;  // of the frames in a row with a strong low band
    std::size_t cleanSamples_ = 0;     // of frames without a low band since the last strong one
    bool engaged_ = false;             // the filter is wanted
    bool shown_ = false;               // the last frame was filtered
};

}  // namespace dialer::mediaengine
