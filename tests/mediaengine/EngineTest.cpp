// The engine's API without a call: records, codec list, devices, channel rules.

#include <gtest/gtest.h>

#include <cstring>

#include "Engine.h"
#include "platform/audio/FileAudioSystem.h"

namespace dialer::mediaengine {
namespace {

using platform::audio::FileAudioSystem;

// Returns a provider whose every call wraps a fresh null file backend in a shared pointer, so each
// engine built from it runs with no devices.
Engine::AudioProvider Null() {
    return [] { return std::shared_ptr<platform::audio::AudioSystem>(FileAudioSystem::Null()); };
}

// Pins the records' sizes and field offsets; the duplex record's fields sit four bytes apart
// across 24 bytes, so a change to field order or types fails here first.
TEST(EngineRecords, HaveTheirAgreedLayout) {
    EXPECT_EQ(sizeof(TSVoiceDuplexParams), 24u);
    EXPECT_EQ(offsetof(TSVoiceDuplexParams, echoTail), 4u);
    EXPECT_EQ(offsetof(TSVoiceDuplexParams, noiseSuppressionDb), 8u);
    EXPECT_EQ(offsetof(TSVoiceDuplexParams, echoSuppression), 12u);
    EXPECT_EQ(offsetof(TSVoiceDuplexParams, residualEcho), 16u);
    EXPECT_EQ(offsetof(TSVoiceDuplexParams, sendWhileMuted), 20u);
    EXPECT_EQ(offsetof(TSVoiceEncoderParams, packetSamples), 16u);
    // The codec record's name follows one pointer-sized slot, so its offset is 8 on a 64-bit build
    // and 4 on a 32-bit one.
    EXPECT_EQ(offsetof(TSVoiceCodecParams, name), sizeof(void*));
}

// The codec list exists only after Init, and GetCodecParams fills a record only when its version
// field matches TS_CODEC_PARAMS_VERSION.
TEST(Engine, ListsItsCodecsByNameOnlyForTheRightRecordVersion) {
    Engine engine(Null());
    int count = 0;
    EXPECT_EQ(engine.GetCodecsCount(&count), TS_ERR_STATE) << "before Init";
    ASSERT_EQ(engine.Init(), TS_OK);
    ASSERT_EQ(engine.GetCodecsCount(&count), TS_OK);
    ASSERT_EQ(count, 4);
    const char* names[] = {"G.711 uLaw", "ALaw", "G.729", "G.723"};
    // RTP payload types in the same order as the names: index 2, for example, is G.729 with type
    // 18.
    const int types[] = {0, 8, 18, 4};
    for (int index = 0; index < count; ++index) {
        TSVoiceCodecParams params{};
        params.version = TS_CODEC_PARAMS_VERSION;
        ASSERT_EQ(engine.GetCodecParams(index, &params), TS_OK);
        EXPECT_STREQ(params.name, names[index]);
        EXPECT_EQ(params.payloadType, types[index]);
    }
    TSVoiceCodecParams wrong{};
    wrong.version = 502;
    EXPECT_EQ(engine.GetCodecParams(0, &wrong), TS_ERR_ARGUMENT);
    TSVoiceCodecParams past{};
    past.version = TS_CODEC_PARAMS_VERSION;
    // Index 4 equals the count, one past the last codec, so it is refused even with the right
    // version.
    EXPECT_EQ(engine.GetCodecParams(4, &past), TS_ERR_ARGUMENT);
    EXPECT_EQ(engine.SetLogLevel(0), TS_OK);
    EXPECT_EQ(engine.SetLogLevel(9), TS_ERR_ARGUMENT);
}

// Device names are looked up in the backend's own list: the null backend lists none, so even the
// file backend's name is unknown to it.
TEST(Engine, FindsDevicesByNameAndRejectsUnknownOnes) {
    Engine nullEngine(Null());
    ASSERT_EQ(nullEngine.Init(), TS_OK);
    EXPECT_EQ(nullEngine.SetOutputDevice(FileAudioSystem::kDeviceName), TS_ERR_UNKNOWN)
        << "the null backend has no devices";

    auto files = std::make_shared<FileAudioSystem>(platform::audio::FileAudioOptions{});
    Engine engine([files] { return files; });
    // Before Init the engine has no backend to search, so it reports a state error rather than an
    // unknown name.
    EXPECT_EQ(engine.SetOutputDevice(FileAudioSystem::kDeviceName), TS_ERR_STATE) << "before Init";
    ASSERT_EQ(engine.Init(), TS_OK);
    EXPECT_EQ(engine.SetInputDevice(FileAudioSystem::kDeviceName), TS_OK);
    EXPECT_EQ(engine.SetOutputDevice(FileAudioSystem::kDeviceName), TS_OK);
    EXPECT_EQ(engine.SetOutputDevice("Speakers (no such card)"), TS_ERR_UNKNOWN);
    EXPECT_EQ(engine.SetOutputDevice(nullptr), TS_ERR_ARGUMENT);
}

// The engine holds at most one channel; a second CreateChannel fails until the first is deleted.
TEST(Engine, KeepsOneChannelAtATimeAndChecksEncoderSettings) {
    Engine engine(Null());
    ASSERT_EQ(engine.Init(), TS_OK);
    int channel = 0;
    ASSERT_EQ(engine.CreateChannel(&channel), TS_OK);
    int second = 0;
    EXPECT_EQ(engine.CreateChannel(&second), TS_ERR_STATE);

    TSVoiceEncoderParams codec{};
    // The flags choose which fields are read, so the codec and the packet length can be set in
    // separate calls.
    codec.flags = TS_ENCODER_CODEC | TS_ENCODER_OPTIONS;
    codec.codecName = "G.723";
    codec.vad = 0;
    codec.sampleRateKhz = 8;
    EXPECT_EQ(engine.SetEncoderParams(channel, &codec), TS_OK);
    TSVoiceEncoderParams packet{};
    packet.flags = TS_ENCODER_PACKET;
    // 480 samples at 8 kHz is 60 ms, two whole 30 ms G.723 frames; 400 samples is 50 ms, which is
    // not.
    packet.packetSamples = 480;
    EXPECT_EQ(engine.SetEncoderParams(channel, &packet), TS_OK);
    packet.packetSamples = 400;  // not whole 30 ms frames
    EXPECT_EQ(engine.SetEncoderParams(channel, &packet), TS_ERR_ARGUMENT);
    codec.codecName = "Opus";
    EXPECT_EQ(engine.SetEncoderParams(channel, &codec), TS_ERR_UNKNOWN);
    codec.codecName = "G.729";
    codec.sampleRateKhz = 16;
    EXPECT_EQ(engine.SetEncoderParams(channel, &codec), TS_ERR_ARGUMENT);
    // No channel with that id exists, which is a state error rather than an argument error.
    EXPECT_EQ(engine.SetEncoderParams(channel + 1, &packet), TS_ERR_STATE);

    TSVoiceArsParams ars{};
    ASSERT_EQ(engine.GetArsParams(channel, &ars), TS_OK);
    EXPECT_EQ(ars.enabled, 1);
    ars.enabled = 0;
    EXPECT_EQ(engine.SetArsParams(channel, &ars), TS_OK);
    EXPECT_EQ(engine.GetArsParams(channel, &ars), TS_OK);
    EXPECT_EQ(ars.enabled, 0);

    EXPECT_EQ(engine.PushDTMFEvent(channel, '5', 120), TS_ERR_STATE) << "not started";
    EXPECT_EQ(engine.DeleteChannel(channel), TS_OK);
    EXPECT_EQ(engine.DeleteChannel(channel), TS_ERR_STATE);
    // Once the channel is deleted its slot is free again, but the new channel gets a different id.
    ASSERT_EQ(engine.CreateChannel(&second), TS_OK);
    EXPECT_NE(second, channel) << "a new channel has a new id";
}

TEST(Engine, StartChannelFailsCleanlyOnBadTransportsAndTakenPorts) {
    Engine engine(Null());
    ASSERT_EQ(engine.Init(), TS_OK);
    int channel = 0;
    ASSERT_EQ(engine.CreateChannel(&channel), TS_OK);
    TSVoiceTransport transport{};
    transport.transport = TS_TRANSPORT_UDP;
    transport.remoteAddress = "not an address";
    transport.remotePort = 4000;
    EXPECT_EQ(engine.StartChannel(channel, &transport), TS_ERR_ARGUMENT);
    transport.remoteAddress = "127.0.0.1";
    transport.relayAddress = "127.0.0.1";
    // Binding port 0 lets the system pick a free port; handing that port to the engine makes its
    // own bind collide.
    auto taken = platform::UdpSocket::Bind({0x7F000001, 0});
    ASSERT_TRUE(taken);
    transport.localPort = taken->LocalEndpoint()->port;
    EXPECT_EQ(engine.StartChannel(channel, &transport), TS_ERR_NETWORK);
    // The RTCP port is taken to be the next one up, and 0xFFFF + 1 does not fit in 16 bits.
    transport.localPort = 0xFFFF;  // its RTCP port would not exist
    EXPECT_EQ(engine.StartChannel(channel, &transport), TS_ERR_ARGUMENT);
    transport.localPort = 0;
    EXPECT_EQ(engine.StartChannel(channel, &transport), TS_OK)
        << "the null backend still keeps time";
    EXPECT_EQ(engine.StartChannel(channel, &transport), TS_ERR_STATE) << "already running";
    EXPECT_EQ(engine.StopChannel(channel), TS_OK);
    EXPECT_EQ(engine.Exit(), TS_OK);
}

// Gains run from 0 to 0xFFFF and are kept exactly as given: 200 * 256 reads back as 51200.
TEST(Engine, GainsAreSixteenBitLevels) {
    Engine engine(Null());
    ASSERT_EQ(engine.Init(), TS_OK);
    EXPECT_EQ(engine.SetSpeakerGain(200 * 256), TS_OK);
    int gain = 0;
    EXPECT_EQ(engine.GetSpeakerGain(&gain), TS_OK);
    EXPECT_EQ(gain, 51200);
    EXPECT_EQ(engine.SetMicGain(0x10000), TS_ERR_ARGUMENT);
    EXPECT_EQ(engine.SetMicGain(-1), TS_ERR_ARGUMENT);
    // Both rejected calls leave the mic gain at 32768.
    EXPECT_EQ(engine.GetMicGain(&gain), TS_OK);
    EXPECT_EQ(gain, 32768);
}

}  // namespace
}  // namespace dialer::mediaengine
