// Two engines on 127.0.0.1 in one process, each with WAV files as microphone and speaker:
// voice both ways with every codec, transform callbacks on every packet, telephone-events,
// and a receive path that shrugs off garbage.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

#include "Engine.h"
#include "platform/audio/FileAudioSystem.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

namespace dialer::mediaengine {
namespace {

using namespace std::chrono_literals;
using platform::audio::FileAudioOptions;
using platform::audio::FileAudioSystem;

constexpr int kRate = 8000;

// Counts the packets each transform sees and flips the bytes after the header, so that
// only a peer with the same transform can read the stream.
struct Transforms {
    int channel = 0;
    std::atomic<int> sent[2]{};
    std::atomic<int> received[2]{};

    static int Flip(int kind, const unsigned char* packet, int length, unsigned char* output,
                    int capacity, int* outputLength) {
        if (length <= 0 || length > capacity) {
            return 0;
        }
        const int header = kind == TS_PACKET_RTP ? 12 : 8;
        for (int i = 0; i < length; ++i) {
            output[i] = static_cast<unsigned char>(i < header ? packet[i] : packet[i] ^ 0x5A);
        }
        *outputLength = length;
        return 1;
    }
    static int Send(void* context, int channel, int kind, const unsigned char* packet, int length,
                    unsigned char* output, int capacity, int* outputLength) {
        auto& self = *static_cast<Transforms*>(context);
        if (channel != self.channel || (kind != 0 && kind != 1)) {
            return 0;
        }
        ++self.sent[kind];
        return Flip(kind, packet, length, output, capacity, outputLength);
    }
    static int Receive(void* context, int channel, int kind, const unsigned char* packet,
                       int length, unsigned char* output, int capacity, int* outputLength) {
        auto& self = *static_cast<Transforms*>(context);
        if (channel != self.channel || (kind != 0 && kind != 1)) {
            return 0;
        }
        ++self.received[kind];
        return Flip(kind, packet, length, output, capacity, outputLength);
    }
};

// A device that hands over blocks of its own length, whatever length the stream asks for.
class FixedBlocks final : public platform::audio::AudioSystem {
public:
    FixedBlocks(std::shared_ptr<FileAudioSystem> files, int frames)
        : files_(std::move(files)), frames_(frames) {}
    std::string_view BackendName() const override { return "fixed blocks"; }
    std::vector<platform::audio::DeviceInfo> Devices() override { return files_->Devices(); }
    int PreferredSampleRate(const platform::audio::StreamConfig& config) override {
        return files_->PreferredSampleRate(config);
    }
    std::unique_ptr<platform::audio::AudioStream> OpenStream(
        const platform::audio::StreamConfig& config, platform::audio::BlockCallback callback,
        int* error) override {
        platform::audio::StreamConfig fixed = config;
        fixed.blockFrames = frames_;
        return files_->OpenStream(fixed, std::move(callback), error);
    }

private:
    std::shared_ptr<FileAudioSystem> files_;
    int frames_;
};

class Peer {
public:
    // The microphone file's rate is the device's: other rates than 8 kHz are resampled.
    // `blockFrames`: the device's own block length; 0, what the stream asks for.
    Peer(const test::TempFolder& folder, const std::string& name,
         std::span<const std::int16_t> microphone, int rate = kRate, bool echoProcessing = false,
         int blockFrames = 0)
        : speaker_(folder / (name + "-speaker.wav")), micFrames_(microphone.size()), rate_(rate) {
        const auto mic = folder / (name + "-mic.wav");
        test::WriteWav(mic, microphone, rate);
        audio_ = std::make_shared<FileAudioSystem>(FileAudioOptions{mic, speaker_, true});
        engine_ = std::make_unique<Engine>(
            [audio = audio_, blockFrames]() -> std::shared_ptr<platform::audio::AudioSystem> {
                if (blockFrames > 0) {
                    return std::make_shared<FixedBlocks>(audio, blockFrames);
                }
                return audio;
            });
        port_ = test::FreePortPair();
        EXPECT_EQ(engine_->Init(), TS_OK);
        EXPECT_EQ(engine_->CreateChannel(&channel_), TS_OK);
        transforms_.channel = channel_;
        // Pure tones without an echo path only confuse an echo canceller.
        TSVoiceDuplexParams duplex{};
        EXPECT_EQ(engine_->GetRealDuplexParams(&duplex), TS_OK);
        duplex.echoCanceller = echoProcessing ? duplex.echoCanceller : 0;
        EXPECT_EQ(engine_->SetRealDuplexParams(&duplex), TS_OK);
    }

    void Start(const char* codec, std::uint16_t remotePort, int packetSamples = 480) {
        TSVoiceEncoderParams encoder{};
        encoder.flags = TS_ENCODER_CODEC | TS_ENCODER_OPTIONS;
        encoder.codecName = codec;
        encoder.sampleRateKhz = 8;
        ASSERT_EQ(engine_->SetEncoderParams(channel_, &encoder), TS_OK);
        encoder.flags = TS_ENCODER_PACKET;
        encoder.packetSamples = packetSamples;
        ASSERT_EQ(engine_->SetEncoderParams(channel_, &encoder), TS_OK);
        TSVoiceTransport transport{};
        transport.transport = TS_TRANSPORT_UDP;
        transport.remoteAddress = "127.0.0.1";
        transport.remotePort = remotePort;
        transport.relayAddress = "127.0.0.1";
        transport.localPort = port_;
        transport.rtcpIntervalSeconds = 1;
        transport.sendTransform = &Transforms::Send;
        transport.receiveTransform = &Transforms::Receive;
        transport.context = &transforms_;
        ASSERT_EQ(engine_->StartChannel(channel_, &transport), TS_OK);
    }

    // Waits until the microphone file has been played and `extra` seconds more.
    void WaitForTheEnd(double extra) {
        const auto frames = micFrames_ + static_cast<std::uint64_t>(extra * rate_);
        EXPECT_TRUE(audio_->WaitForPlayedFrames(frames, 60s)) << "the call did not run its course";
    }

    std::vector<std::int16_t> StopAndListen() {
        EXPECT_EQ(engine_->StopChannel(channel_), TS_OK);
        return test::ReadWav(speaker_);
    }

    Engine& engine() { return *engine_; }
    FileAudioSystem& audio() { return *audio_; }
    int channel() const { return channel_; }
    std::uint16_t port() const { return port_; }
    Transforms& transforms() { return transforms_; }
    ChannelStats Stats() const { return *engine_->Stats(channel_); }

private:
    std::filesystem::path speaker_;
    std::uint64_t micFrames_;
    int rate_;
    std::shared_ptr<FileAudioSystem> audio_;
    Transforms transforms_;
    std::unique_ptr<Engine> engine_;
    int channel_ = 0;
    std::uint16_t port_ = 0;
};

// Starts a call between the two peers and waits until both microphones have been played
// and `extra` seconds more.
void CallEachOther(Peer& a, Peer& b, const char* codec, double extra) {
    a.Start(codec, b.port());
    b.Start(codec, a.port());
    a.WaitForTheEnd(extra);
    b.WaitForTheEnd(extra);
}

double ToneTime(std::span<const std::int16_t> samples, double frequency) {
    return test::ToneTime(samples, frequency, kRate);
}

class EngineCall : public testing::TestWithParam<const char*> {};

TEST_P(EngineCall, CarriesVoiceBothWaysThroughTheTransforms) {
    test::TempFolder folder;
    Peer a(folder, "a", test::Tone(1000, 2.0, 8000, kRate));
    Peer b(folder, "b", test::Tone(600, 2.0, 8000, kRate));
    CallEachOther(a, b, GetParam(), 0.6);
    const ChannelStats sentByA = a.Stats();
    const auto heardByA = a.StopAndListen();
    const auto heardByB = b.StopAndListen();
    const ChannelStats atB = b.Stats();

    EXPECT_GE(ToneTime(heardByB, 1000), 1.3) << GetParam();
    EXPECT_GE(ToneTime(heardByA, 600), 1.3) << GetParam();
    EXPECT_LT(test::ToneShare(test::Slice(heardByB, 0.3, 2.0, kRate), 600, kRate), 0.05)
        << "B does not hear itself";

    // Every packet went through the transforms, and only transformed packets were played.
    EXPECT_EQ(a.transforms().sent[TS_PACKET_RTP], static_cast<int>(sentByA.rtpSent));
    EXPECT_GE(a.transforms().sent[TS_PACKET_RTCP], 1);
    EXPECT_GE(b.transforms().received[TS_PACKET_RTCP], 1);
    EXPECT_GE(b.transforms().received[TS_PACKET_RTP], static_cast<int>(sentByA.rtpSent) - 3);
    EXPECT_EQ(atB.received.packets + atB.received.dropped,
              static_cast<std::uint64_t>(b.transforms().received[TS_PACKET_RTP]) +
                  static_cast<std::uint64_t>(b.transforms().received[TS_PACKET_RTCP]) -
                  atB.received.rtcpPackets);
    EXPECT_EQ(atB.received.dropped, 0u);
    EXPECT_EQ(sentByA.packetSamples, 480);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EngineCall,
                         testing::Values("G.711 uLaw", "ALaw", "G.729", "G.723"),
                         [](const auto& param) {
                             std::string name = param.param;
                             std::erase_if(name, [](char c) {
                                 return !std::isalnum(static_cast<unsigned char>(c));
                             });
                             return name;
                         });

// With the default echo processing the microphone is processed 20 ms at a time and sent
// 10 ms at a time: the voice still arrives whole, in order and on time. (The far end is
// silent: a pure tone coming back would teach the canceller to remove the near one.)
TEST(EngineCallEchoProcessing, SendsTheMicrophoneWholeWithTheDefaultEchoProcessing) {
    test::TempFolder folder;
    Peer a(folder, "a", test::Tone(1025, 2.0, 8000, kRate), kRate, true);
    Peer b(folder, "b", test::Tone(600, 2.0, 0, kRate));
    CallEachOther(a, b, "G.711 uLaw", 0.6);
    a.StopAndListen();
    const auto heardByB = b.StopAndListen();
    EXPECT_GE(ToneTime(heardByB, 1025), 1.3);
    // A slipped or repeated tick would break the tone's phase (10.25 periods a tick).
    EXPECT_GT(test::ToneShare(test::Slice(heardByB, 0.6, 1.6, kRate), 1025, kRate), 0.99);
}

// Whether the process has libavcodec mapped.
bool LibavcodecLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libavcodec.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A G.711 call, then a G.723.1 call; what went wrong, or nothing.
std::string CallG711ThenG723() {
    test::TempFolder folder;
    {
        Peer a(folder, "a711", test::Tone(1000, 1.0, 8000, kRate));
        Peer b(folder, "b711", test::Tone(600, 1.0, 8000, kRate));
        CallEachOther(a, b, "G.711 uLaw", 0.4);
        a.StopAndListen();
        if (ToneTime(b.StopAndListen(), 1000) < 0.6) {
            return "the G.711 call carried no voice";
        }
    }
    if (LibavcodecLoaded()) {
        return "a G.711 call loaded libavcodec";
    }
    Peer a(folder, "a723", test::Tone(1000, 1.5, 8000, kRate));
    Peer b(folder, "b723", test::Tone(600, 1.5, 8000, kRate));
    CallEachOther(a, b, "G.723", 0.6);
    if (!LibavcodecLoaded()) {
        return "libavcodec is not loaded during a G.723.1 call";
    }
    if (ToneTime(b.StopAndListen(), 1000) < 1.0 || ToneTime(a.StopAndListen(), 600) < 1.0) {
        return "the G.723.1 call carried no voice";
    }
    return {};
}

// In a fresh process of its own, so that no earlier G.723.1 test has loaded the library.
TEST(EngineCallCodecLoading, OpensLibavcodecOnlyForTheFirstG723Call) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = CallG711ThenG723();
            std::fputs(failure.c_str(), stderr);
            std::exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(EngineCallDevices, ResamplesDevicesThatRunAtOtherRates) {
    test::TempFolder folder;
    constexpr int kWide = 48000;
    Peer a(folder, "a", test::Tone(1000, 2.0, 8000, kWide), kWide);
    Peer b(folder, "b", test::Tone(600, 2.0, 8000, kRate));
    CallEachOther(a, b, "G.711 uLaw", 0.6);
    const auto heardByA = a.StopAndListen();
    const auto heardByB = b.StopAndListen();
    EXPECT_GE(ToneTime(heardByB, 1000), 1.3);
    EXPECT_GE(test::ToneTime(heardByA, 600, kWide), 1.3) << "played at 48 kHz";
}

// Blocks that are not a whole number of 10 ms ticks (as some sound cards deliver): the voice
// still goes both ways, and the device never runs short of something to play.
TEST(EngineCallDevices, RunsDevicesWhoseBlocksAreNotWholeTicks) {
    test::TempFolder folder;
    for (const int blockFrames : {100, 256}) {
        Peer a(folder, "a", test::Tone(1000, 2.0, 8000, kRate), kRate, false, blockFrames);
        Peer b(folder, "b", test::Tone(600, 2.0, 8000, kRate));
        CallEachOther(a, b, "G.711 uLaw", 0.6);
        EXPECT_EQ(a.Stats().playoutUnderruns, 0u) << blockFrames;
        const auto heardByA = a.StopAndListen();
        const auto heardByB = b.StopAndListen();
        EXPECT_GE(ToneTime(heardByB, 1000), 1.3) << blockFrames;
        EXPECT_GE(ToneTime(heardByA, 600), 1.3) << blockFrames;
    }
}

// A device that runs best at 48 kHz and takes 8 kHz as well, as a sound server does: the
// voice goes to it at 8 kHz, without resampling. (The file backend takes only its file's rate.)
TEST(EngineCallDevices, OpensADeviceThatTakesTheVoiceRateWithoutResampling) {
    class AnyRate final : public platform::audio::AudioSystem {
    public:
        explicit AnyRate(FileAudioSystem& files) : files_(files) {}
        std::string_view BackendName() const override { return "any rate"; }
        std::vector<platform::audio::DeviceInfo> Devices() override { return files_.Devices(); }
        int PreferredSampleRate(const platform::audio::StreamConfig&) override { return 48000; }
        std::unique_ptr<platform::audio::AudioStream> OpenStream(
            const platform::audio::StreamConfig& config, platform::audio::BlockCallback callback,
            int* error) override {
            rates.push_back(config.sampleRate);
            return files_.OpenStream(config, std::move(callback), error);
        }
        std::vector<int> rates;

    private:
        FileAudioSystem& files_;
    };
    test::TempFolder folder;
    const auto mic = folder / "mic.wav";
    test::WriteWav(mic, test::Tone(1000, 0.5, 8000, kRate), kRate);
    FileAudioSystem files(FileAudioOptions{mic, folder / "speaker.wav", true});
    auto device = std::make_shared<AnyRate>(files);
    Engine engine([device] { return device; });
    ASSERT_EQ(engine.Init(), TS_OK);
    int channel = 0;
    ASSERT_EQ(engine.CreateChannel(&channel), TS_OK);
    TSVoiceEncoderParams encoder{};
    encoder.flags = TS_ENCODER_CODEC;
    encoder.codecName = "G.711 uLaw";
    encoder.sampleRateKhz = 8;
    ASSERT_EQ(engine.SetEncoderParams(channel, &encoder), TS_OK);
    TSVoiceTransport transport{};
    transport.transport = TS_TRANSPORT_UDP;
    transport.remoteAddress = "127.0.0.1";
    transport.remotePort = test::FreePortPair();
    transport.relayAddress = "127.0.0.1";
    transport.localPort = test::FreePortPair();
    ASSERT_EQ(engine.StartChannel(channel, &transport), TS_OK);
    EXPECT_TRUE(files.WaitForPlayedFrames(800, 30s));
    EXPECT_EQ(engine.StopChannel(channel), TS_OK);
    EXPECT_EQ(device->rates, std::vector<int>{kRate});
}

TEST(EngineCallEvents, SendsTelephoneEventsAndSurvivesGarbage) {
    test::TempFolder folder;
    Peer a(folder, "a", test::Tone(1000, 3.0, 8000, kRate));
    Peer b(folder, "b", test::Tone(600, 3.0, 8000, kRate));
    a.Start("G.711 uLaw", b.port());
    b.Start("G.711 uLaw", a.port());
    ASSERT_TRUE(b.audio().WaitForPlayedFrames(4000, 30s));
    for (const char key : {'5', '*', '#'}) {
        EXPECT_EQ(a.engine().PushDTMFEvent(a.channel(), key, 120), TS_OK);
    }
    EXPECT_EQ(a.engine().PushDTMFEvent(a.channel(), 'x', 120), TS_ERR_ARGUMENT);

    // Garbage at B's ports: random bytes, cut headers, oversized datagrams.
    auto attacker = platform::UdpSocket::Bind({0x7F000001, 0});
    ASSERT_TRUE(attacker);
    std::mt19937 random(7);
    int garbage = 0;
    for (int i = 0; i < 300; ++i) {
        const std::size_t sizes[] = {0, 1, 11, 12, 13, 27, 28, 100, 1500, 4000};
        std::vector<std::uint8_t> datagram(sizes[i % 10]);
        for (auto& byte : datagram) {
            byte = static_cast<std::uint8_t>(random());
        }
        if (i % 3 == 0 && datagram.size() >= 2) {
            datagram[0] = 0x80 ^ 0x00;  // version 2 and payload type 0 after the transform's
            datagram[1] = 0x00;         // header (which stays clear)
        }
        const auto port = static_cast<std::uint16_t>(b.port() + (i % 2));
        attacker->SendTo(datagram, {0x7F000001, port});
        ++garbage;
    }
    a.WaitForTheEnd(0.6);
    b.WaitForTheEnd(0.6);
    const ChannelStats sentByA = a.Stats();
    a.StopAndListen();
    const auto heardByB = b.StopAndListen();
    const ChannelStats atB = b.Stats();

    EXPECT_EQ(sentByA.eventsSent, 3u);
    EXPECT_EQ(atB.received.events, "5*#");
    EXPECT_GE(ToneTime(heardByB, 1000), 1.8) << "the tone goes on around the keys and the garbage";
    EXPECT_GE(atB.received.dropped, static_cast<std::uint64_t>(garbage) / 2);
}

}  // namespace
}  // namespace dialer::mediaengine
