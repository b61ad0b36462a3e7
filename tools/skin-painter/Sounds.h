#pragma once

// The skin's sounds, synthesised: ring tones and the speaker test file, as 16-bit mono
// WAV files at 16 kHz.

#include <QString>
#include <vector>

namespace skinpainter {

struct SoundFile {
    QString name;
    std::vector<short> samples;
};

inline constexpr int kSoundRate = 16000;

// Two or three ring tones of our own making.
std::vector<SoundFile> RingTones();
// A short rising chord followed by a sweep: easy to tell apart on any speaker.
SoundFile SpeakerTest();

bool WriteWav(const QString& path, const std::vector<short>& samples);

}  // namespace skinpainter
