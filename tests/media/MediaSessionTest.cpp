// The media session against a real engine with the null or file audio backend: ports,
// channel life, codec choice, levels, duplex switches and the failure log.

#include <gtest/gtest.h>

#include "EngineInstance.h"
#include "media/L16Codec.h"
#include "media/MediaSession.h"
#include "platform/audio/FileAudioSystem.h"
#include "support/StunTestServer.h"
#include "support/TempFolder.h"

namespace dialer::media {
namespace {

using platform::audio::FileAudioSystem;

// An even port whose odd neighbour is free too, so that tests running in parallel never
// start media on the same RTP and RTCP ports.
std::uint16_t FreeEvenPort() {
    // Up to 100 tries for a free pair starting at an even port; the fallback clears the low bit,
    // so 40001 becomes 40000.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::uint16_t port = test::FreeUdpPortPair();
        if (port % 2 == 0) {
            return port;
        }
    }
    return static_cast<std::uint16_t>(test::FreeUdpPortPair() & ~1u);
}

class MediaSessionTest : public testing::Test {
protected:
    // files selects a FileAudioSystem with default options, otherwise the null backend. Members
    // initialise in declaration order, folder_ then engine_ then session_, which the session's
    // constructor needs because it uses both.
    explicit MediaSessionTest(bool files = false)
        : engine_([files] {
              return files ? std::make_shared<FileAudioSystem>(platform::audio::FileAudioOptions{})
                           : std::shared_ptr<platform::audio::AudioSystem>(FileAudioSystem::Null());
          }),
          session_(std::make_unique<EngineInstance>(engine_), folder_.Path()) {
        // An even low port per fixture keeps parallel tests off each other's RTP and RTCP ports;
        // 65000 is the last port.
        session_.SetPorts(5060, FreeEvenPort(), 65000);
    }

    // Reads the duplex record the engine actually holds; on failure the expectation fails and the
    // zeroed record is returned.
    TSVoiceDuplexParams Duplex() {
        TSVoiceDuplexParams duplex{};
        EXPECT_EQ(engine_.GetRealDuplexParams(&duplex), TS_OK);
        return duplex;
    }

    test::TempFolder folder_;
    mediaengine::Engine engine_;
    MediaSession session_;
};

TEST_F(MediaSessionTest, ChoosesTheRtpPortByItsRules) {
    std::uint16_t port = 40000;
    // OpenChannel refuses with -1 until Start has run.
    EXPECT_EQ(session_.OpenChannel(0, port), -1) << "not started";
    ASSERT_EQ(session_.Start(), 0);
    struct Case {
        std::uint16_t low;
        std::uint16_t last;
        std::uint16_t requested;
        std::uint16_t chosen;
    };
    // Port rules as the cases show: a request inside the range is kept (40001); one equal to the
    // last port (60000) or above it (65000) falls back to the low port; an odd low port is rounded
    // up to even (30001 gives 30002); a last port of 0 sets no upper limit, so 65534 is kept.
    for (const Case& c : {Case{30000, 60000, 60000, 30000}, Case{30001, 60000, 1, 30002},
                          Case{30000, 60000, 40001, 40001}, Case{30000, 60000, 65000, 30000},
                          Case{30000, 0, 65534, 65534}}) {
        session_.SetPorts(5070, c.low, c.last);
        std::uint16_t requested = c.requested;
        ASSERT_EQ(session_.OpenChannel(0, requested), 0);
        EXPECT_EQ(requested, c.chosen) << c.requested;
        EXPECT_EQ(session_.CurrentRtpPort(), c.chosen);
        EXPECT_EQ(session_.Channel().transport.localPort, c.chosen);
    }
    EXPECT_EQ(session_.SipPort(), 5070);
    session_.SetPorts(5060, 30000, 0);
    // A last port of 0 is reported as 0xFFFF.
    EXPECT_EQ(session_.RtpHigh(), 0xFFFF);
    EXPECT_EQ(session_.CurrentRtpPort(), 0);
    // The current port becomes 31000 and the low bound moves one pair past it, to 31002.
    session_.SetNextPort(31000, 32000);
    EXPECT_EQ(session_.CurrentRtpPort(), 31000);
    EXPECT_EQ(session_.RtpLow(), 31002);
    EXPECT_EQ(session_.RtpHigh(), 32000);
}

TEST_F(MediaSessionTest, OpensOneChannelWithTheLinearCodecsAndClosesIt) {
    ASSERT_EQ(session_.Start(), 0);
    EXPECT_TRUE(session_.Initialised());
    std::uint16_t port = 0;
    ASSERT_EQ(session_.OpenChannel(0, port), 0);
    // Opening the same key again succeeds without creating a second channel, as the single
    // registry entry below shows.
    ASSERT_EQ(session_.OpenChannel(0, port), 0) << "the same channel again";
    EXPECT_TRUE(session_.Channel().created);
    EXPECT_EQ(session_.Channel().codecContextCount, 2);
    // The channel lists wideband before narrowband; the unknown-codec test shows the engine falls
    // back to the last of these.
    EXPECT_EQ(session_.Channel().codecContexts[0], kL16Wideband);
    EXPECT_EQ(session_.Channel().codecContexts[1], kL16Narrowband);
    EXPECT_EQ(session_.Channel().transport.transport, 1);
    EXPECT_EQ(session_.Channel().transport.rtcpIntervalSeconds, 5);
    int count = 0;
    ASSERT_EQ(engine_.GetCodecsCount(&count), TS_OK);
    EXPECT_EQ(count, 6) << "four of the engine's and the two linear codecs";
    ASSERT_EQ(session_.Registry().Entries().size(), 1u);
    const int channel = session_.Registry().Find(0)->channelId;
    EXPECT_EQ(channel, session_.Channel().channelId);

    // Closing while keeping the entry tears down the engine channel only; CloseChannel then
    // removes the entry, and a second CloseChannel of the same key fails.
    EXPECT_EQ(session_.CloseChannelKeepEntry(0), 0);
    EXPECT_FALSE(session_.Channel().created);
    EXPECT_NE(session_.Registry().Find(0), nullptr);
    EXPECT_EQ(session_.CloseChannel(0), 0);
    EXPECT_EQ(session_.Registry().Find(0), nullptr);
    EXPECT_EQ(session_.CloseChannel(0), -1) << "unknown key";
    ASSERT_EQ(session_.OpenChannel(0, port), 0);
    // Reopening creates a fresh engine channel with a new id.
    EXPECT_NE(session_.Channel().channelId, channel) << "created again";

    EXPECT_EQ(session_.Stop(), 0);
    EXPECT_FALSE(session_.Initialised());
    // Stop empties the registry, and the session can start again afterwards.
    EXPECT_TRUE(session_.Registry().Entries().empty());
    EXPECT_EQ(session_.Start(), 0) << "and it starts again";
}

TEST_F(MediaSessionTest, StartsMediaWithTheNamedCodecAndStopsIt) {
    ASSERT_EQ(session_.Start(), 0);
    std::uint16_t port = 0;
    ASSERT_EQ(session_.OpenChannel(0, port), 0);
    session_.StartMedia("127.0.0.1", 4000, "L16-WB");
    const CallEntry* entry = session_.Registry().Find(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->codecs.size(), 1u);
    EXPECT_STREQ(entry->codecs[0].name, "L16-WB");
    EXPECT_EQ(entry->codecs[0].payloadType, 91);
    // Without VPN mode no relay address is set; the next test shows VPN mode sets it to the remote
    // host.
    EXPECT_EQ(session_.Channel().transport.relayAddress, nullptr);
    TSVoiceArsParams ars{};
    ASSERT_EQ(engine_.GetArsParams(entry->channelId, &ars), TS_OK);
    EXPECT_EQ(ars.enabled, 0) << "adaptive rate switching off";
    const auto stats = engine_.Stats(entry->channelId);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->codecName, "L16-WB");
    EXPECT_EQ(stats->packetSamples, 480) << "60 ms packets";
    // No failure log is written when media starts.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "log.txt"));

    const int channel = entry->channelId;
    session_.StopMedia();
    EXPECT_EQ(session_.Registry().Find(0), nullptr);
    // StopMedia removes both the registry entry and the engine channel.
    EXPECT_FALSE(engine_.Stats(channel)) << "the engine channel is gone";
}

TEST_F(MediaSessionTest, AnUnknownCodecLeavesTheListEmptyAndUsesTheLastListed) {
    ASSERT_EQ(session_.Start(), 0);
    session_.SetVpnMode(true);
    std::uint16_t port = 0;
    ASSERT_EQ(session_.OpenChannel(0, port), 0);
    // Names are compared exactly, so "g.729" matches no codec, the entry's list stays empty and
    // the engine uses L16-NB, the last codec context of the channel.
    session_.StartMedia("127.0.0.1", 4000, "g.729");  // names match exactly
    const CallEntry* entry = session_.Registry().Find(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->codecs.empty());
    EXPECT_EQ(engine_.Stats(entry->channelId)->codecName, "L16-NB");
    EXPECT_STREQ(session_.Channel().transport.relayAddress, "127.0.0.1");
    session_.StopMedia();
}

TEST_F(MediaSessionTest, WritesTheFailureLogWhenTheChannelCannotStart) {
    ASSERT_EQ(session_.Start(), 0);
    // Port 0 lets the system choose; keeping the socket open holds that port so the channel cannot
    // send from it.
    auto taken = platform::UdpSocket::Bind({0, 0});
    ASSERT_TRUE(taken);
    session_.SetPorts(5060, 30000, 0);
    std::uint16_t port = taken->LocalEndpoint()->port;
    // OpenChannel still succeeds; the failure only shows when media starts.
    ASSERT_EQ(session_.OpenChannel(0, port), 0);
    test::WriteFile(folder_ / "log.txt", "an older failure\n");
    session_.StartMedia("127.0.0.1", 4000, "G.729");
    // The whole file is the new failure: the older line is overwritten, not appended to.
    EXPECT_EQ(test::ReadFile(folder_ / "log.txt"),
              "StartSend call failed\nChanel Number -> 0 , Error nmber ->0\n");
    EXPECT_NE(session_.Registry().Find(0), nullptr) << "the call goes on";
}

TEST_F(MediaSessionTest, MapsDialPadValuesToKeys) {
    // Values 0 to 16 index this table; value 16 is 'F'.
    const std::string keys = "0123456789*#ABCDF";
    for (int value = 0; value < static_cast<int>(keys.size()); ++value) {
        EXPECT_EQ(MediaSession::DigitKey(value), keys[static_cast<std::size_t>(value)]) << value;
    }
    EXPECT_EQ(MediaSession::DigitKey(17), '\x11') << "larger values pass unchanged";
    // With no call entry for key 0, the digit cannot be sent.
    EXPECT_EQ(session_.SendDigit(0, 5), -1) << "no entry";
}

TEST_F(MediaSessionTest, LevelsAreOnTheSixteenBitScaleAndZeroMutes) {
    ASSERT_EQ(session_.Start(), 0);
    EXPECT_EQ(session_.SetSpeakerLevel(200), 0);
    EXPECT_EQ(session_.GetSpeakerLevel(), 200);
    int gain = 0;
    engine_.GetSpeakerGain(&gain);
    // Levels are scaled by 256 into the engine's 16-bit gain: 200 becomes 51200.
    EXPECT_EQ(gain, 200 * 256);
    EXPECT_EQ(session_.SetMicLevel(90), 0);
    EXPECT_EQ(session_.GetMicLevel(), 90);
    EXPECT_EQ(session_.SetMicLevel(0), 0);
    // Level 0 mutes without touching the stored gain, so the next nonzero level restores it.
    EXPECT_EQ(session_.GetMicLevel(), 90) << "muting keeps the gain";
    // Without a call, SetMute returns 0 and does nothing.
    EXPECT_EQ(session_.SetMute(true), 0) << "no call: nothing to do";
}

TEST_F(MediaSessionTest, ALevelAboveZeroUnmutesTheEngineThatAnEarlierSessionMuted) {
    ASSERT_EQ(session_.Start(), 0);
    ASSERT_EQ(session_.SetMicLevel(0), 0);
    // The sessions of a process share its engine: a new one (another audio device) finds
    // the engine muted.
    auto instance = std::make_unique<EngineInstance>(engine_);
    // The raw pointer is kept before ownership moves into the session, so the test can read what
    // the session did to its engine instance.
    EngineInstance* rebuilt = instance.get();
    MediaSession next(std::move(instance), folder_.Path());
    ASSERT_EQ(next.SetMicLevel(128), 0);
    // Setting a level above zero also clears the mute the first session left on the shared engine.
    EXPECT_EQ(rebuilt->lastMicMute, 0);
}

TEST_F(MediaSessionTest, EchoModeAndSwitchesRewriteTheDuplexRecord) {
    ASSERT_EQ(session_.Start(), 0);
    std::uint16_t port = 0;
    ASSERT_EQ(session_.OpenChannel(0, port), 0);
    TSVoiceDuplexParams duplex = Duplex();
    EXPECT_EQ(duplex.echoCanceller, 1);
    EXPECT_EQ(duplex.echoTail, 2);
    EXPECT_EQ(duplex.noiseSuppressionDb, 0);
    // Defaults as opened: canceller on, tail 2, no noise suppression, echo suppression 4, and the
    // five switches on.
    EXPECT_EQ(duplex.echoSuppression, 4);
    for (const unsigned char value : {duplex.residualEcho, duplex.highPass, duplex.limiter,
                                      duplex.rtcpReports, duplex.sendWhileMuted}) {
        EXPECT_EQ(value, 1);
    }
    struct Case {
        int mode;
        unsigned char enable;
        unsigned char switch16;
    };
    // Modes 0 and 7 turn the canceller off, 1 turns it on without the residual echo switch, 2
    // turns both on.
    for (const Case& c : {Case{0, 0, 0}, Case{7, 0, 0}, Case{1, 1, 0}, Case{2, 1, 1}}) {
        EXPECT_EQ(session_.SetEchoMode(c.mode), 0);
        EXPECT_EQ(Duplex().echoCanceller, c.enable) << c.mode;
        EXPECT_EQ(Duplex().residualEcho, c.switch16) << c.mode;
    }
    // The two switches are independent: clearing rtcpReports leaves sendWhileMuted set, and each
    // can be set again.
    session_.SetDuplexSwitch4(false);
    EXPECT_EQ(Duplex().rtcpReports, 0);
    EXPECT_EQ(Duplex().sendWhileMuted, 1);
    session_.SetDuplexSwitch5(false);
    EXPECT_EQ(Duplex().sendWhileMuted, 0);
    session_.SetDuplexSwitch4(true);
    EXPECT_EQ(Duplex().rtcpReports, 1);
}

TEST(ChannelRegistry, PutsIsacCodecsFirst) {
    CallEntry entry;
    // Names spelling iSAC in any letter case go to the front, each new one ahead of earlier ones,
    // so "ISACx" comes before "iSAC"; "isa" does not count, and the rest keep their insertion
    // order.
    for (const char* name : {"G.729", "iSAC", "L16-WB", "ISACx", "isa"}) {
        TSVoiceCodecParams codec{};
        codec.name = name;
        ChannelRegistry::AddCodec(entry, codec);
    }
    std::vector<std::string> names;
    for (const auto& codec : entry.codecs) {
        names.emplace_back(codec.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ISACx", "iSAC", "G.729", "L16-WB", "isa"}));
}

class MediaSessionDevices : public MediaSessionTest {
protected:
    // The same fixture with the file backend, so a real device name exists to select.
    MediaSessionDevices() : MediaSessionTest(true) {}
};

TEST_F(MediaSessionDevices, AnUnknownOutputDeviceClearsTheInitialisedFlag) {
    // SelectDevice refuses before Start.
    EXPECT_EQ(session_.SelectDevice(FileAudioSystem::kDeviceName), -1) << "not started";
    ASSERT_EQ(session_.Start(), 0);
    EXPECT_EQ(session_.SelectDevice(FileAudioSystem::kDeviceName), 0);
    EXPECT_TRUE(session_.Initialised());
    EXPECT_EQ(session_.SelectDevice("USB headset"), -1);
    // An unknown output device fails and also clears the initialised flag that Start set.
    EXPECT_FALSE(session_.Initialised());
}

}  // namespace
}  // namespace dialer::media
