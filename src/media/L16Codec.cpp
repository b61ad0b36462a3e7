/*
 * Implements the engine's codec entry points for 16-bit PCM sent high byte first. The create
 * functions allocate a record that holds the entry the engine calls and a buffer sized for 640
 * samples. Encode and Decode cast the entry pointer back to that record and write into its buffer.
 * ReleaseContext tells an encoder from a decoder by the first function pointer, then frees the
 * buffer and the record. Describe fills both describing slots of the table.
 */
#include "media/L16Codec.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace dialer::media {

// Casting the entry pointer back to the whole record relies on the entry being the first member of
// a standard-layout type.
static_assert(std::is_standard_layout_v<L16Encoder> && std::is_standard_layout_v<L16Decoder>,
              "the engine reaches a coder through its first member");

namespace {

constexpr int kFrameSamples = 160;
constexpr int kMinPacketSamples = 80;
constexpr int kMaxPacketSamples = 640;

// Payload bytes per 8 kHz sample: 16-bit samples at 16 kHz or at 8 kHz.
int SampleSize(unsigned char context) {
    // Wideband buffers get 640 * 4 = 2560 bytes; any other context gets 640 * 2 = 1280.
    return context == kL16Wideband ? 4 : 2;
}

std::size_t BufferBytes(unsigned char context) {
    return static_cast<std::size_t>(kMaxPacketSamples * SampleSize(context));
}

int Encode(TSVoiceEncoder* self, const short* samples, int sampleCount,
           const unsigned char** payload, int* payloadLength) {
    auto* encoder = reinterpret_cast<L16Encoder*>(self);
    if (encoder->buffer == nullptr) {
        return TS_CODEC_ERR_NO_BUFFER;
    }
    // capacity counts bytes at 2 per sample, so a 2560-byte buffer takes up to 1280 samples per
    // call.
    if (sampleCount < 0 || static_cast<std::size_t>(sampleCount) * 2 > encoder->capacity ||
        (sampleCount > 0 && samples == nullptr)) {
        return TS_CODEC_ERR_TOO_LARGE;
    }
    std::uint8_t* out = encoder->buffer;
    for (int i = 0; i < sampleCount; ++i) {
        const auto sample = static_cast<std::uint16_t>(samples[i]);
        // High byte first: -2 (0xFFFE) goes out as FF FE.
        out[2 * i] = static_cast<std::uint8_t>(sample >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(sample);
    }
    *payload = out;
    *payloadLength = sampleCount * 2;
    return 0;
}

int Decode(TSVoiceDecoder* self, const unsigned char* payload, int payloadLength,
           const short** samples, int* sampleCount) {
    auto* decoder = reinterpret_cast<L16Decoder*>(self);
    if (decoder->buffer == nullptr) {
        return TS_CODEC_ERR_NO_BUFFER;
    }
    const int count = payloadLength / 2;  // a stray odd byte is no sample
    if (payloadLength < 0 || static_cast<std::size_t>(count) * 2 > decoder->capacity ||
        (count > 0 && payload == nullptr)) {
        return TS_CODEC_ERR_TOO_LARGE;
    }
    std::int16_t* out = decoder->buffer;
    for (int i = 0; i < count; ++i) {
        // FF FE rebuilds 0xFFFE, which the cast turns back into -2.
        out[i] = static_cast<std::int16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
    }
    *samples = out;
    *sampleCount = count;
    return 0;
}

void ReleaseContext(void* coder) {
    if (coder == nullptr) {
        return;
    }
    // Both kinds start with their processing function, which tells them apart.
    decltype(&Encode) first = nullptr;
    // memcpy reads the first pointer without assuming which record type this is.
    std::memcpy(&first, coder, sizeof first);
    if (first == &Encode) {
        auto* encoder = static_cast<L16Encoder*>(coder);
        delete[] encoder->buffer;
        delete encoder;
    } else {
        auto* decoder = static_cast<L16Decoder*>(coder);
        delete[] decoder->buffer;
        delete decoder;
    }
}

TSVoiceEncoder* CreateEncoder(unsigned char context) {
    auto* encoder = new (std::nothrow) L16Encoder{};
    if (encoder == nullptr) {
        return nullptr;
    }
    encoder->entry.encode = &Encode;
    encoder->capacity = BufferBytes(context);
    // A failed buffer allocation still returns the coder; its calls then answer
    // TS_CODEC_ERR_NO_BUFFER.
    encoder->buffer = new (std::nothrow) std::uint8_t[encoder->capacity];
    return &encoder->entry;
}

TSVoiceDecoder* CreateDecoder(unsigned char context) {
    auto* decoder = new (std::nothrow) L16Decoder{};
    if (decoder == nullptr) {
        return nullptr;
    }
    decoder->entry.decode = &Decode;
    decoder->capacity = BufferBytes(context);
    // capacity is in bytes, so half as many 16-bit elements are allocated: 1280 for wideband.
    decoder->buffer = new (std::nothrow) std::int16_t[decoder->capacity / 2];
    return &decoder->entry;
}

int Describe(unsigned char context, TSVoiceCodecInfo* info) {
    if (info == nullptr) {
        return -1;
    }
    *info = TSVoiceCodecInfo{};
    const bool wideband = context == kL16Wideband;
    // Any context other than 1 is described as narrowband.
    info->name = wideband ? "L16-WB" : "L16-NB";
    info->payloadType = wideband ? 91 : 92;
    info->sampleSize = SampleSize(context);
    info->frameSamples = kFrameSamples;
    info->minPacketSamples = kMinPacketSamples;
    info->maxPacketSamples = kMaxPacketSamples;
    return 0;
}

// Describe is placed in both of the last two slots.
constexpr TSVoiceCodecTable kTable = {&ReleaseContext, &CreateEncoder, &CreateDecoder, &Describe,
                                      &Describe};

}  // namespace

const TSVoiceCodecTable& L16CodecTable() {
    return kTable;
}

}  // namespace dialer::media
