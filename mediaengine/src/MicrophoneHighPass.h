#pragma once

// The microphone's high-pass filter (100 Hz, second order), engaged only while the
// microphone carries what it is for: a DC offset, mains hum or rumble, found as a lasting
// share of the signal below 70 Hz. Voice alone never holds such a share for long, and a
// clean microphone's voice then passes unchanged: the filter's phase shift would alter the
// waveform for nothing. 10 ms at 8 kHz at a time; the switch either way fades over a tick.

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

    Section highPass_;
    std::array<Section, 2> lowBand_{};  // the detector's
    int detectedTicks_ = 0;             // consecutive ticks with a strong low band
    int cleanTicks_ = 0;                // ticks without a low band since the last strong one
    bool engaged_ = false;              // the filter is wanted
    bool shown_ = false;                // the last tick was filtered
};

}  // namespace dialer::mediaengine
