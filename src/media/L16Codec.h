#pragma once

// The dialer's own linear PCM codecs, registered with the voice engine through its table
// of five entry points: "L16-WB" (context byte 1: 16-bit samples at 16 kHz, payload type
// 91) and "L16-NB" (context byte 0: 16-bit samples at 8 kHz, payload type 92). Samples go
// on the wire as two bytes each, most significant first. Every coder has its own buffer
// for the longest packet (640 samples at 8 kHz: 2560 bytes wideband, 1280 narrowband) and
// answers 3 when a frame does not fit it, 6 when it has no buffer.

#include <cstddef>
#include <cstdint>

#include "mediaengine/MediaEngine.h"

namespace dialer::media {

inline constexpr unsigned char kL16Wideband = 1;
inline constexpr unsigned char kL16Narrowband = 0;

const TSVoiceCodecTable& L16CodecTable();

// The coders the table makes. They are plain records whose first member is the entry the
// engine calls; releaseContext frees them with their buffers.
struct L16Encoder {
    TSVoiceEncoder entry;
    std::uint8_t* buffer;
    std::size_t capacity;  // bytes
};

struct L16Decoder {
    TSVoiceDecoder entry;
    std::int16_t* buffer;
    std::size_t capacity;  // bytes
};

}  // namespace dialer::media
