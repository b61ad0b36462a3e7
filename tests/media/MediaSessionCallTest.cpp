// Two media sessions on 127.0.0.1, each with its own engine and WAV files as microphone and
// speaker, talking through a relay that can see (and impair) the wire.

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "EngineInstance.h"
#include "media/MediaSession.h"
#include "platform/audio/FileAudioSystem.h"
#include "support/AudioFiles.h"
#include "support/LossyRelay.h"
#include "support/TempFolder.h"

namespace dialer::media {
namespace {

using namespace std::chrono_literals;
using platform::audio::FileAudioOptions;
using platform::audio::FileAudioSystem;

// Sample rate of every WAV written and read here, and the divisor that turns played frames into
// seconds; for example, kRate / 2 = 4000 frames is half a second.
constexpr int kRate = 8000;

// One endpoint on loopback with its own FileAudioSystem, engine and session. The constructor
// writes the microphone WAV, builds the audio system on it, hands the engine a factory returning
// that same audio system, starts the session and opens channel 0 on a fresh port with echo
// cancelling off; the test then only calls Call, waits and hangs up.
class Phone {
public:
    Phone(const test::TempFolder& folder, const std::string& name,
          std::span<const std::int16_t> microphone)
        : speaker_(folder / (name + "-speaker.wav")), micFrames_(microphone.size()) {
        // The microphone file must exist before the FileAudioSystem is built on it.
        const auto mic = folder / (name + "-mic.wav");
        test::WriteWav(mic, microphone, kRate);
        audio_ = std::make_shared<FileAudioSystem>(FileAudioOptions{mic, speaker_, true});
        // The factory captures the shared pointer, so the engine plays into the very object whose
        // played-frame counter Played and WaitUntilPlayed read.
        engine_ = std::make_unique<mediaengine::Engine>([audio = audio_] { return audio; });
        session_ = std::make_unique<MediaSession>(std::make_unique<EngineInstance>(*engine_),
                                                  folder.Path() / name);
        EXPECT_EQ(session_->Start(), 0);
        port_ = test::FreePortPair();
        // The free port is the low bound as well as the requested port, so OpenChannel keeps it,
        // and the relay can be pointed at it.
        session_->SetPorts(5060, port_, 0);  // any port up to 65534
        std::uint16_t port = port_;
        EXPECT_EQ(session_->OpenChannel(0, port), 0);
        // The relay is built on port(), so a session that moved to another port would never
        // receive anything.
        EXPECT_EQ(port, port_);
        // Pure tones and no echo path: the echo canceller has nothing to do but harm.
        EXPECT_EQ(session_->SetEchoMode(0), 0);
    }
    // Members are destroyed after this in reverse order, session before engine before audio, which
    // matters because the session's EngineInstance refers to *engine_.
    ~Phone() { session_->Stop(); }

    void Call(std::uint16_t remotePort, const std::string& codec) {
        session_->StartMedia("127.0.0.1", remotePort, codec);
    }
    std::uint64_t Played() const { return audio_->PlayedFrames(); }
    void WaitUntilPlayed(std::uint64_t frames) {
        // Waits at most 60 s, so a stalled call fails the expectation instead of hanging the test.
        EXPECT_TRUE(audio_->WaitForPlayedFrames(frames, 60s)) << "the call did not run its course";
    }
    void WaitForTheEnd(double extra) {
        // Waits for the whole microphone file plus `extra` seconds of tail; a 2.0 s tone (16000
        // frames) with extra 0.6 waits for 16000 + 4800 = 20800 played frames.
        WaitUntilPlayed(micFrames_ + static_cast<std::uint64_t>(extra * kRate));
    }
    std::vector<std::int16_t> HangUpAndListen() {
        // Media is stopped before the speaker WAV is read back.
        session_->StopMedia();
        return test::ReadWav(speaker_);
    }
    // Must run before HangUpAndListen: StopMedia removes the engine channel, after which the
    // engine has no stats to dereference.
    mediaengine::ChannelStats Stats() const {
        return *engine_->Stats(session_->Channel().channelId);
    }

    MediaSession& session() { return *session_; }
    std::uint16_t port() const { return port_; }

private:
    std::filesystem::path speaker_;
    std::uint64_t micFrames_;
    std::shared_ptr<FileAudioSystem> audio_;
    std::unique_ptr<mediaengine::Engine> engine_;
    std::unique_ptr<MediaSession> session_;
    std::uint16_t port_ = 0;
};

// Longest stretch (seconds) of 100 ms windows that pass `test`.
double LongestRun(std::span<const std::int16_t> samples,
                  const std::function<bool(std::span<const std::int16_t>)>& test) {
    // 800 samples, so each passing window adds 0.1 s to the current run and a failing one resets
    // it to 0; a trailing partial window is ignored. Windows pass, pass, fail, pass give 0.2.
    constexpr std::size_t kWindow = kRate / 10;
    double longest = 0;
    double current = 0;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        current = test(samples.subspan(at, kWindow)) ? current + 0.1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

double ToneTime(std::span<const std::int16_t> samples, double frequency, double minShare = 0.7) {
    // Only fixes the sample rate; minShare is forwarded unchanged.
    return test::ToneTime(samples, frequency, kRate, minShare);
}

double SilentRun(std::span<const std::int16_t> samples) {
    // A window counts as silent when its RMS is under 30.
    return LongestRun(samples, [](auto window) { return test::Rms(window) < 30; });
}

// What the relay sees of A's RTP: whether every packet was scrambled, and the keys of the
// telephone-events once unscrambled.
class WireWatch {
public:
    void Observe(std::span<const std::uint8_t> datagram, bool fromA, bool rtp) {
        // Only A's RTP is examined, and a datagram of 12 bytes or fewer has no payload past the
        // fixed header to compare.
        if (!fromA || !rtp || datagram.size() <= 12) {
            return;
        }
        std::array<std::uint8_t, 2048> plain{};
        // The watcher's own scrambler undoes A's; its result decides below whether the packet was
        // scrambled at all.
        const auto length = scrambler_.UnscrambleRtp(datagram, plain);
        // Observe runs in the relay's callback while the test reads the getters, so every counter
        // is touched under the mutex.
        std::lock_guard lock(mutex_);
        ++packets_;
        // A packet is counted as clear when it cannot be unscrambled or its payload is
        // byte-for-byte the same after unscrambling; in both cases it went over the wire
        // unscrambled.
        if (!length || std::equal(datagram.begin() + 12, datagram.end(), plain.begin() + 12)) {
            ++clear_;
            return;
        }
        // Low seven bits of the second header byte; the mask drops the marker bit.
        const int payloadType = datagram[1] & 0x7F;
        // 16 bytes are the 12-byte header plus the first payload bytes, the first of which holds
        // the event code.
        if (payloadType == 101 && *length >= 16) {
            // Big-endian RTP timestamp from bytes 4 to 7 of the unscrambled packet.
            const std::uint32_t timestamp = (std::uint32_t{plain[4]} << 24) |
                                            (std::uint32_t{plain[5]} << 16) |
                                            (std::uint32_t{plain[6]} << 8) | plain[7];
            // Packets of one key share its timestamp, so a key is recorded once per new timestamp;
            // pressing 5 gives "5", not one "5" per packet.
            if (!lastEvent_ || *lastEvent_ != timestamp) {
                lastEvent_ = timestamp;
                events_.push_back(MediaSession::DigitKey(plain[12]));
            }
        } else {
            // Every other payload type is collected so the test can require that only the chosen
            // codec's type appeared.
            payloadTypes_.insert(payloadType);
        }
    }
    int Packets() const {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    int Clear() const {
        std::lock_guard lock(mutex_);
        return clear_;
    }
    std::string Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::set<int> PayloadTypes() const {
        std::lock_guard lock(mutex_);
        return payloadTypes_;
    }

private:
    PacketScrambler scrambler_;
    mutable std::mutex mutex_;
    int packets_ = 0;
    int clear_ = 0;
    std::string events_;
    std::optional<std::uint32_t> lastEvent_;
    std::set<int> payloadTypes_;
};

// A codec name as StartMedia takes it and the RTP payload type expected on the wire for it.
struct CodecCase {
    const char* name;
    int payloadType;
};

class SessionCall : public testing::TestWithParam<CodecCase> {};

// Each side sends a 2 s tone of its own frequency, so the frequency heard identifies the sender
// and proves both directions carried voice.
TEST_P(SessionCall, CarriesScrambledVoiceBothWays) {
    test::TempFolder folder;
    Phone a(folder, "a", test::Tone(1000, 2.0, 8000, kRate));
    Phone b(folder, "b", test::Tone(700, 2.0, 8000, kRate));
    WireWatch wire;
    test::LossyRelay relay(a.port(), b.port(), {}, [&](auto datagram, bool fromA, bool rtp) {
        wire.Observe(datagram, fromA, rtp);
    });
    // Both phones send to the relay, never to each other, so the watcher sees every datagram.
    a.Call(relay.PortForA(), GetParam().name);
    b.Call(relay.PortForB(), GetParam().name);
    a.WaitForTheEnd(0.6);
    b.WaitForTheEnd(0.6);
    const auto heardByA = a.HangUpAndListen();
    const auto heardByB = b.HangUpAndListen();

    // At least 1.3 s of the 2 s tone must come through, leaving room for start-up and the end of
    // the call.
    EXPECT_GE(ToneTime(heardByB, 1000), 1.3) << GetParam().name;
    EXPECT_GE(ToneTime(heardByA, 700), 1.3) << GetParam().name;
    EXPECT_GT(wire.Packets(), 20);
    EXPECT_EQ(wire.Clear(), 0) << "every RTP packet is scrambled on the wire";
    // The set holds exactly one type: no packet of another payload type reached the wire.
    EXPECT_EQ(wire.PayloadTypes(), std::set<int>{GetParam().payloadType});
}

INSTANTIATE_TEST_SUITE_P(Codecs, SessionCall,
                         testing::Values(CodecCase{"G.711 uLaw", 0}, CodecCase{"ALaw", 8},
                                         CodecCase{"G.729", 18}, CodecCase{"G.723", 4},
                                         CodecCase{"L16-NB", 92}, CodecCase{"L16-WB", 91}),
                         [](const auto& param) {
                             // Test names may hold only letters, digits and underscores, so "G.711
                             // uLaw" becomes "G711uLaw" and "L16-NB" becomes "L16NB".
                             std::string name = param.param.name;
                             std::erase_if(name, [](char c) {
                                 return !std::isalnum(static_cast<unsigned char>(c));
                             });
                             return name;
                         });

TEST(SessionCallThroughABadNetwork, StaysContinuousDespiteLossDelayAndReordering) {
    test::TempFolder folder;
    // Three-second tones give the impaired call enough length for runs of 1.5 s to be measured.
    Phone a(folder, "a", test::Tone(1000, 3.0, 8000, kRate));
    Phone b(folder, "b", test::Tone(700, 3.0, 8000, kRate));
    test::LossyRelay relay(a.port(), b.port(), test::Impairment{0.04, 90ms, 11});
    a.Call(relay.PortForA(), "G.729");
    b.Call(relay.PortForB(), "G.729");
    a.WaitForTheEnd(0.8);
    b.WaitForTheEnd(0.8);
    const auto heardByB = b.HangUpAndListen();
    a.HangUpAndListen();
    // Guards against a relay that lost nothing, which would make the checks below prove nothing
    // about concealment.
    EXPECT_GT(relay.Dropped(), 0u);
    // No window of the call falls silent: lost packets are concealed, late ones waited for.
    EXPECT_GE(LongestRun(heardByB, [](auto window) { return test::Rms(window) > 300; }), 1.5);
    // The share asked of the tone is lowered to 0.5, since concealed stretches are not clean tone.
    EXPECT_GE(ToneTime(heardByB, 1000, 0.5), 1.5);
}

TEST(SessionCallKeysAndMute, SendsTelephoneEventsAndMutesAtMicrophoneLevelZero) {
    test::TempFolder folder;
    Phone a(folder, "a", test::Tone(1000, 5.0, 8000, kRate));
    Phone b(folder, "b", test::Tone(700, 5.0, 8000, kRate));
    WireWatch wire;
    test::LossyRelay relay(a.port(), b.port(), {}, [&](auto datagram, bool fromA, bool rtp) {
        wire.Observe(datagram, fromA, rtp);
    });
    a.Call(relay.PortForA(), "G.711 uLaw");
    b.Call(relay.PortForB(), "G.711 uLaw");
    // Half a second into B's playback media is flowing, so the keys are sent mid-call.
    b.WaitUntilPlayed(kRate / 2);
    // DigitKey maps 5, 10 and 11 to '5', '*' and '#', the string expected below.
    for (const int value : {5, 10, 11}) {
        a.session().SendKey(value);
    }
    // Another half second of B's playback lets the events arrive before muting starts.
    b.WaitUntilPlayed(b.Played() + kRate / 2);

    ASSERT_EQ(a.session().SetMicLevel(0), 0);
    // Mute and unmute times are measured in seconds of B's playback; 12000 played frames give 1.5
    // s.
    const double mutedAt = static_cast<double>(b.Played()) / kRate;
    b.WaitUntilPlayed(b.Played() + kRate);
    // 128 is used as the unmuted microphone level.
    ASSERT_EQ(a.session().SetMicLevel(128), 0);
    const double restoredAt = static_cast<double>(b.Played()) / kRate;
    b.WaitUntilPlayed(b.Played() + kRate);
    // Taken before hanging up, because StopMedia removes the channel whose stats these are.
    const mediaengine::ChannelStats atB = b.Stats();
    const auto heardByB = b.HangUpAndListen();
    a.HangUpAndListen();

    EXPECT_EQ(wire.Events(), "5*#");
    EXPECT_EQ(atB.received.events, "5*#");
    // Only 0.4 s of silence is asked of the roughly one-second mute window, leaving room for audio
    // already in flight when muting began.
    EXPECT_GE(SilentRun(test::Slice(heardByB, mutedAt, restoredAt, kRate)), 0.4)
        << "silent while muted";
    EXPECT_GE(ToneTime(test::Slice(heardByB, restoredAt, restoredAt + 1.0, kRate), 1000), 0.4)
        << "the tone is back";
}

// The dialer's own path: the session over the engine library's C API, whose audio
// backend the environment chooses, talking to a session on an engine of the test's.
TEST(LibraryEngineCall, TheProcessEngineTakesItsFilesFromTheEnvironment) {
    test::TempFolder folder;
    // The microphone file is written before the environment points the library engine at it.
    test::WriteWav(folder / "lib-mic.wav", test::Tone(1000, 2.0, 8000, kRate), kRate);
    // Each ScopedEnv restores its variable at the end of the test; all three are set before
    // MakeLibraryVoiceEngine builds the engine.
    test::ScopedEnv backend(platform::audio::kBackendVariable, "file");
    test::ScopedEnv input(platform::audio::kInputFileVariable, (folder / "lib-mic.wav").string());
    test::ScopedEnv output(platform::audio::kOutputFileVariable,
                           (folder / "lib-speaker.wav").string());
    // Unlike Phone, this session runs on the library engine, whose audio the test reaches only
    // through the files named in the environment.
    MediaSession library(MakeLibraryVoiceEngine(), folder.Path());
    ASSERT_EQ(library.Start(), 0);
    std::uint16_t port = test::FreePortPair();
    library.SetPorts(5060, port, 0);
    ASSERT_EQ(library.OpenChannel(0, port), 0);
    ASSERT_EQ(library.SetEchoMode(0), 0);

    Phone peer(folder, "peer", test::Tone(700, 2.0, 8000, kRate));
    // No relay here: the two sessions send straight to each other's ports.
    library.StartMedia("127.0.0.1", peer.port(), "G.729");
    peer.Call(port, "G.729");
    // Only the peer's playback can be waited on; the library engine's audio has no counter the
    // test can reach.
    peer.WaitForTheEnd(0.6);
    library.StopMedia();
    const auto heardByPeer = peer.HangUpAndListen();
    EXPECT_EQ(library.Stop(), 0);

    EXPECT_GE(ToneTime(heardByPeer, 1000), 1.2);
    // The library side's speaker file is read only after its media and session have stopped.
    EXPECT_GE(ToneTime(test::ReadWav(folder / "lib-speaker.wav"), 700), 1.2);
}

}  // namespace
}  // namespace dialer::media
