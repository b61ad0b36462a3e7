/*
 * Tests the L16 codec table: the description it gives for its wideband and narrowband contexts,
 * the byte order of encoded samples, and its result codes when a frame exceeds the fixed buffer or
 * the buffer is gone. Encoders and decoders come from createEncoder and createDecoder with a
 * context and go back through releaseContext. Each packet is two bytes per sample.
 */
#include <gtest/gtest.h>

#include <vector>

#include "media/L16Codec.h"

namespace dialer::media {
namespace {

TEST(L16Codec, DescribesBothVariants) {
    const TSVoiceCodecTable& table = L16CodecTable();
    struct Case {
        unsigned char context;
        const char* name;
        int payloadType;
        int sampleSize;
    };
    for (const Case& c :
         {Case{kL16Wideband, "L16-WB", 91, 4}, Case{kL16Narrowband, "L16-NB", 92, 2}}) {
        // The codec and decoder descriptions must match field for field.
        for (auto describe : {table.describeCodec, table.describeDecoder}) {
            TSVoiceCodecInfo info{};
            // Preset so the check below proves describe writes 0 rather than leaving the field
            // alone.
            info.bitRate = 99;
            ASSERT_EQ(describe(c.context, &info), 0);
            EXPECT_STREQ(info.name, c.name);
            EXPECT_EQ(info.payloadType, c.payloadType);
            EXPECT_EQ(info.sampleSize, c.sampleSize);
            EXPECT_EQ(info.frameSamples, 160);
            EXPECT_EQ(info.minPacketSamples, 80);
            EXPECT_EQ(info.maxPacketSamples, 640);
            EXPECT_EQ(info.bitRate, 0);
            EXPECT_EQ(info.flags, 0);
        }
    }
}

TEST(L16Codec, WritesSamplesMostSignificantByteFirstAndBack) {
    const TSVoiceCodecTable& table = L16CodecTable();
    TSVoiceEncoder* encoder = table.createEncoder(kL16Narrowband);
    TSVoiceDecoder* decoder = table.createDecoder(kL16Narrowband);
    ASSERT_TRUE(encoder && decoder);
    const std::vector<short> samples = {0x1234, -2, 32767, -32768, 0};
    const unsigned char* payload = nullptr;
    int length = 0;
    // Five samples at two bytes each give 10 bytes.
    ASSERT_EQ(encoder->encode(encoder, samples.data(), 5, &payload, &length), 0);
    ASSERT_EQ(length, 10);
    // 0x1234 becomes 12 34, and -2 (0xFFFE) becomes FF FE: high byte first.
    EXPECT_EQ(std::vector<unsigned char>(payload, payload + 4),
              (std::vector<unsigned char>{0x12, 0x34, 0xFF, 0xFE}));
    const short* decoded = nullptr;
    int count = 0;
    // Eleven bytes decode as 5 samples; the eleventh has no partner and is dropped.
    ASSERT_EQ(decoder->decode(decoder, payload, 11, &decoded, &count), 0)
        << "a stray odd byte is ignored";
    ASSERT_EQ(count, 5);
    EXPECT_EQ(std::vector<short>(decoded, decoded + 5), samples);
    table.releaseContext(encoder);
    table.releaseContext(decoder);
}

TEST(L16Codec, AnswersThreeWhenTheFrameDoesNotFitAndSixWithoutBuffer) {
    const TSVoiceCodecTable& table = L16CodecTable();
    struct Case {
        unsigned char context;
        int fittingSamples;  // 2560 or 1280 bytes
    };
    for (const Case& c : {Case{kL16Wideband, 1280}, Case{kL16Narrowband, 640}}) {
        TSVoiceEncoder* encoder = table.createEncoder(c.context);
        TSVoiceDecoder* decoder = table.createDecoder(c.context);
        // One sample more than fits, and two bytes of input per sample for the decoder.
        std::vector<short> samples(static_cast<std::size_t>(c.fittingSamples) + 1, 1);
        std::vector<unsigned char> bytes(samples.size() * 2, 1);
        const unsigned char* payload = nullptr;
        const short* decoded = nullptr;
        int length = 0;
        EXPECT_EQ(encoder->encode(encoder, samples.data(), c.fittingSamples, &payload, &length), 0);
        // One sample over the limit answers 3 instead of encoding part of it.
        EXPECT_EQ(encoder->encode(encoder, samples.data(), c.fittingSamples + 1, &payload, &length),
                  3);
        EXPECT_EQ(decoder->decode(decoder, bytes.data(), c.fittingSamples * 2, &decoded, &length),
                  0);
        // Two bytes over, one sample too many, also answers 3.
        EXPECT_EQ(
            decoder->decode(decoder, bytes.data(), c.fittingSamples * 2 + 2, &decoded, &length), 3);

        // Frees and nulls the encoder's own buffer to reach the no-buffer path; releaseContext
        // below then runs with a null buffer.
        auto* withoutBuffer = reinterpret_cast<L16Encoder*>(encoder);
        delete[] withoutBuffer->buffer;
        withoutBuffer->buffer = nullptr;
        // With no buffer even one sample answers 6.
        EXPECT_EQ(encoder->encode(encoder, samples.data(), 1, &payload, &length), 6);
        auto* decoderWithoutBuffer = reinterpret_cast<L16Decoder*>(decoder);
        delete[] decoderWithoutBuffer->buffer;
        decoderWithoutBuffer->buffer = nullptr;
        EXPECT_EQ(decoder->decode(decoder, bytes.data(), 2, &decoded, &length), 6);
        table.releaseContext(encoder);
        table.releaseContext(decoder);
    }
}

}  // namespace
}  // namespace dialer::media
