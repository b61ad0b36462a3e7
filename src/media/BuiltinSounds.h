#pragma once

// The sounds compiled into the program (generated at build time by tools/soundgen): the
// key tones of the dial pad and the ring, each a RIFF/WAVE file of 16-bit mono PCM, found
// by resource number.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dialer::media {

inline constexpr int kRingSound = 195;     // 11025 Hz; incoming ring and local ringback
inline constexpr int kFirstKeyTone = 143;  // "1"; "2".."9" follow
inline constexpr int kKeyToneZero = 155;
inline constexpr int kKeyToneStar = 152;
inline constexpr int kKeyToneHash = 167;

// The whole file of a built-in sound; empty for an unknown number.
std::span<const std::uint8_t> BuiltinSound(int id);

// The key tone of a dial-pad key ("0".."9", "*", "#"); 0 for any other character.
int KeyToneSound(char key);

// Decoded sound: mono 16-bit samples and their rate.
struct Samples {
    std::vector<std::int16_t> samples;
    int rate = 0;
};

// The samples of a RIFF/WAVE file of 16-bit mono PCM: the contents of its data chunk, so
// that no header byte is played as sound. A file whose chunks cannot be followed gives its
// bytes from offset 32 on as samples at `fallbackRate`; nothing when it is not longer.
std::optional<Samples> WaveSamples(std::span<const std::uint8_t> file, int fallbackRate);

}  // namespace dialer::media
