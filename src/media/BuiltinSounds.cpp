/*
 * Maps dial-pad keys to built-in sound numbers and turns a WAVE file's bytes into playable
 * samples. WaveSamples walks the RIFF chunks with the little-endian readers Read32 and Read16. It
 * takes the format from a "fmt " chunk and converts the first usable "data" chunk after it through
 * Pcm16. When no such chunk is reached, it treats everything after byte 32 as samples at the
 * caller's rate.
 */
#include "media/BuiltinSounds.h"

#include <cstring>
#include <string_view>

namespace dialer::media {

namespace {

// Little-endian: bytes 01 02 03 04 give 0x04030201; the caller keeps at + 3 inside the span.
std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16U) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24U);
}

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8U));
}

bool TagIs(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return std::memcmp(bytes.data() + at, tag.data(), 4) == 0;
}

// An odd trailing byte is dropped: 5 bytes give 2 samples.
std::vector<std::int16_t> Pcm16(std::span<const std::uint8_t> bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(Read16(bytes, 2 * i));
    }
    return samples;
}

}  // namespace

int KeyToneSound(char key) {
    if (key >= '1' && key <= '9') {
        // The keys '1' to '9' are consecutive characters, so '5' gives 143 + 4 = 147.
        return kFirstKeyTone + (key - '1');
    }
    switch (key) {
        case '0':
            return kKeyToneZero;
        case '*':
            return kKeyToneStar;
        case '#':
            return kKeyToneHash;
        default:
            return 0;
    }
}

std::optional<Samples> WaveSamples(std::span<const std::uint8_t> file, int fallbackRate) {
    constexpr std::size_t kHeaderSkip = 32;
    if (file.size() >= 12 && TagIs(file, 0, "RIFF") && TagIs(file, 8, "WAVE")) {
        std::optional<int> rate;
        bool pcm16Mono = false;
        std::size_t at = 12;
        // Each chunk is an 8-byte header (a 4-byte tag, then a 32-bit size) followed by its body;
        // the walk stops when no full header remains.
        while (at + 8 <= file.size()) {
            const std::uint32_t size = Read32(file, at + 4);
            const std::size_t body = at + 8;
            // A size that runs past the end stops the walk and leads to the offset-32 fallback;
            // comparing against the remaining length avoids adding size to body.
            if (size > file.size() - body) {
                break;
            }
            if (TagIs(file, at, "fmt ") && size >= 16) {
                // Needs format 1 (PCM), one channel and 16 bits per sample; the rate is taken
                // whatever the format.
                pcm16Mono = Read16(file, body) == 1 && Read16(file, body + 2) == 1 &&
                            Read16(file, body + 14) == 16;
                rate = static_cast<int>(Read32(file, body + 4));
            } else if (TagIs(file, at, "data") && pcm16Mono && rate && *rate > 0) {
                return Samples{Pcm16(file.subspan(body, size)), *rate};
            }
            // Odd bodies carry one pad byte: a 7-byte body at 12 moves the walk to 12 + 8 + 7 + 1
            // = 28.
            at = body + size + (size % 2);
        }
    }
    // With 32 bytes or fewer, nothing remains after the skipped header.
    if (file.size() <= kHeaderSkip) {
        return std::nullopt;
    }
    return Samples{Pcm16(file.subspan(kHeaderSkip)), fallbackRate};
}

}  // namespace dialer::media
